/*
 * Tests digits_to_decimal, which turns a digit string in base 2, 8, 16 or 10, with optional
 * underscore separators and leading zeros, into decimal text. Three tests check it: hand-picked
 * small values, fingerprints of large values around size boundaries, and random values against a
 * slow reference. make_digits builds reproducible digit strings for the boundary table, and
 * reference_decimal gives independent results for the random test.
 */
#include "core/radix.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace quorvel::core {
namespace {

// Multiply-and-add in 10^9 limbs, a few digits (24 bits) at a time: slow, but plainly
// right.
std::string reference_decimal(const std::string& digits, int base) {
  // Little-endian base-10^9 limbs: limbs[0] holds the lowest nine decimal digits.
  std::vector<std::uint64_t> limbs;
  // Multiplies the whole number by `multiplier` and adds `carry`, passing each limb's overflow up
  // to the next; a carry left at the end becomes a new top limb.
  auto push = [&](std::uint64_t multiplier, std::uint64_t carry) {
    for (std::uint64_t& l : limbs) {
      // Limbs stay below 10^9 (under 2^30) and the multiplier below 2^28, so the product stays
      // under 2^58 and never overflows 64 bits.
      std::uint64_t v = l * multiplier + carry;
      l = v % 1000000000u;
      carry = v / 1000000000u;
    }
    if (carry != 0) limbs.push_back(carry);
  };
  std::uint64_t chunk = 0;
  std::uint64_t multiplier = 1;
  for (char c : digits) {
    // Separators carry no value and do not count as digits.
    if (c == '_') continue;
    // Setting bit 0x20 folds an ASCII capital to lowercase, so both 'F' and 'f' give 15.
    chunk = chunk * base + static_cast<std::uint64_t>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
    multiplier *= base;
    // Digits are gathered until their combined multiplier reaches 2^24 and then folded into the
    // limbs in one push; in base 16, six digits give 16^6 = 2^24 and trigger it.
    if (multiplier >= (1u << 24)) {
      push(multiplier, chunk);
      chunk = 0;
      multiplier = 1;
    }
  }
  // The last partial chunk is pushed too; when nothing is left over, multiplier 1 and chunk 0
  // change nothing.
  push(multiplier, chunk);
  // Zero carries never create a limb, so input of only zeros or separators leaves the list empty
  // and gives "0".
  if (limbs.empty()) return "0";
  // The top limb is written unpadded and each lower limb padded to nine digits, e.g. limbs {5, 1}
  // give "1000000005".
  std::string r = std::to_string(limbs.back());
  // `i-- > 0` walks from size - 2 down to 0 without wrapping below zero.
  for (std::size_t i = limbs.size() - 1; i-- > 0;) {
    std::string part = std::to_string(limbs[i]);
    r += std::string(9 - part.size(), '0') + part;
  }
  return r;
}

// Covers empty and separator-only input, leading zeros, hex digits in either case, and values just
// at and past 2^32, 2^64 and 2^128; e.g. hex 1_0000_0000 is 2^32 = 4294967296.
TEST(DigitsToDecimal, SmallValues) {
  struct Case {
    const char* digits;
    int base;
    const char* decimal;
  } cases[] = {
      {"", 16, "0"},
      {"_", 2, "0"},
      {"0", 8, "0"},
      {"0000_0000", 16, "0"},
      {"ff", 16, "255"},
      {"FF", 16, "255"},
      {"1_0", 16, "16"},
      {"007", 8, "7"},
      {"777", 8, "511"},
      {"1010_1010", 2, "170"},
      {"ffffffff", 16, "4294967295"},
      {"1_0000_0000", 16, "4294967296"},
      {"ffff_ffff_ffff_ffff", 16, "18446744073709551615"},
      {"1_0000_0000_0000_0000", 16, "18446744073709551616"},
      {"ffffffffffffffffffffffffffffffff", 16, "340282366920938463463374607431768211455"},
      {"100000000000000000000000000000000", 16, "340282366920938463463374607431768211456"},
      {"3777777777777777777777777777777777777777777", 8, "340282366920938463463374607431768211455"},
      // Base 10 is only cleaned: separators and leading zeros go.
      {"0", 10, "0"},
      {"000", 10, "0"},
      {"1_000", 10, "1000"},
      {"000123", 10, "123"},
      {"18446744073709551616", 10, "18446744073709551616"},
  };
  // Each failure message names the digits and the base.
  for (const Case& c : cases)
    EXPECT_EQ(digits_to_decimal(c.digits, c.base), c.decimal) << c.digits << " base " << c.base;
}

// Digit patterns for the boundary table: Max repeats the largest digit, giving base^n - 1; One is
// a 1 followed by zeros, giving base^(n - 1); Cycle counts up from 1 and wraps at the base; Random
// draws from the generator below.
enum class Pattern { Max, One, Cycle, Random };

std::string make_digits(Pattern p, int base, std::size_t n) {
  // Lowercase letters only; mixed-case input is covered by the random test.
  static constexpr char kAlphabet[] = "0123456789abcdef";
  std::string s;
  s.reserve(n);
  // A fixed seed, so every run yields the same digits as the Python recipe in the comment above
  // the table.
  std::uint64_t x = 45;
  for (std::size_t i = 0; i < n; ++i) {
    // The generator steps once per digit, wrapping mod 2^64 as unsigned arithmetic does, whatever
    // the pattern; only Random reads it.
    x = x * 6364136223846793005u + 1442695040888963407u;
    switch (p) {
      case Pattern::Max:
        // kAlphabet[base - 1] is the largest digit of the base, e.g. 'f' in base 16 and '1' in
        // base 2.
        s += kAlphabet[base - 1];
        break;
      case Pattern::One:
        // e.g. eight digits in base 16 give 16^7 = 268435456, the second row of the table.
        s += i == 0 ? '1' : '0';
        break;
      case Pattern::Cycle:
        // Cycle starts at digit 1, so its leading digit is not zero.
        s += kAlphabet[(i + 1) % static_cast<std::size_t>(base)];
        break;
      case Pattern::Random:
        // The upper bits (x >> 33) pick the digit, as in the recipe beside the table.
        s += kAlphabet[(x >> 33) % static_cast<std::uint64_t>(base)];
        break;
    }
  }
  return s;
}

// Values of every size around the points where the conversion splits or changes its product
// method (512-bit leaves, each doubling above, 48 and 2,048 decimal limbs), up to 100,000
// digits. The fingerprints come from CPython's int() and str() on the same digits (Random: x
// from 45 by x = (x * 6364136223846793005 + 1442695040888963407) % 2**64, digit (x >> 33) % base):
//   s = str(int(digits, base)); len(s), int(s) % 1000000007, s[:12], s[-12:]
TEST(DigitsToDecimal, MatchesPythonAroundEveryBoundary) {
  // Each row holds a short fingerprint of the decimal result instead of the whole value, which
  // runs to 120,412 digits in the largest rows.
  struct Row {
    int base;
    Pattern pattern;
    // Number of digits generated in the row's base, not a number of bits.
    std::size_t digits;
    // Length of the expected decimal text.
    std::size_t length;
    // The decimal value mod 1000000007, e.g. 4294967295 - 4 * 1000000007 = 294967267 in the first
    // row.
    std::uint32_t mod;
    // The first twelve decimal digits, or all of them when the value has fewer.
    const char* head;
    const char* tail;
  } rows[] = {
      {16, Pattern::Max, 8, 10, 294967267u, "4294967295", "4294967295"},
      {16, Pattern::One, 8, 9, 268435456u, "268435456", "268435456"},
      {16, Pattern::Cycle, 8, 9, 305419896u, "305419896", "305419896"},
      {16, Pattern::Random, 8, 10, 773865463u, "2773865477", "2773865477"},
      {16, Pattern::Max, 16, 20, 582344007u, "184467440737", "073709551615"},
      {16, Pattern::One, 16, 19, 536396504u, "115292150460", "504606846976"},
      {16, Pattern::Cycle, 16, 19, 281411114u, "131176846746", "467463790320"},
      {16, Pattern::Random, 16, 20, 899398985u, "119136615092", "509295028960"},
      {16, Pattern::Max, 17, 21, 317504064u, "295147905179", "179352825855"},
      {16, Pattern::One, 17, 20, 582344008u, "184467440737", "073709551616"},
      {16, Pattern::Cycle, 17, 20, 502577797u, "209882954794", "479420645121"},
      {16, Pattern::Random, 17, 21, 390383666u, "190618584148", "148720463364"},
      {16, Pattern::Max, 127, 153, 963649098u, "837987995621", "103062880255"},
      {16, Pattern::One, 127, 152, 247728070u, "523742497263", "256441430016"},
      {16, Pattern::Cycle, 127, 152, 457380903u, "595902574664", "870246845935"},
      {16, Pattern::Random, 127, 153, 769238104u, "541206908319", "977822308913"},
      {16, Pattern::Max, 128, 155, 418385478u, "134078079299", "649006084095"},
      {16, Pattern::One, 128, 153, 963649099u, "837987995621", "103062880256"},
      {16, Pattern::Cycle, 128, 153, 318094399u, "953444119462", "923949534960"},
      {16, Pattern::Random, 128, 154, 307809586u, "865931053310", "645156942614"},
      {16, Pattern::Max, 129, 156, 694167621u, "214524926879", "384097345535"},
      {16, Pattern::One, 129, 155, 418385479u, "134078079299", "649006084096"},
      {16, Pattern::Cycle, 129, 155, 89510350u, "152551059114", "783192559361"},
      {16, Pattern::Random, 129, 156, 924953360u, "138548968529", "322511081836"},
      {16, Pattern::Max, 255, 308, 50795911u, "112355820928", "601514008575"},
      {16, Pattern::One, 255, 306, 503174748u, "702223880805", "662594625536"},
      {16, Pattern::Cycle, 255, 306, 304957751u, "798974726605", "039612595695"},
      {16, Pattern::Random, 255, 307, 816822519u, "725639827710", "353705798741"},
      {16, Pattern::Max, 256, 309, 812734591u, "179769313486", "624224137215"},
      {16, Pattern::One, 256, 308, 50795912u, "112355820928", "601514008576"},
      {16, Pattern::Cycle, 256, 308, 879323988u, "127835956256", "633801531120"},
      {16, Pattern::Random, 256, 309, 69160223u, "116102372433", "659292779866"},
      {16, Pattern::Max, 257, 310, 3753380u, "287630901577", "987586195455"},
      {16, Pattern::One, 257, 309, 812734592u, "179769313486", "624224137216"},
      {16, Pattern::Cycle, 257, 309, 69183711u, "204537530011", "140824497921"},
      {16, Pattern::Random, 257, 310, 106563573u, "185763795893", "548684477868"},
      {16, Pattern::Max, 1023, 1232, 702924857u, "652743050883", "275197136895"},
      {16, Pattern::One, 1023, 1231, 668932808u, "407964406802", "954699821056"},
      {16, Pattern::Cycle, 1023, 1231, 897424666u, "464172836183", "707154345455"},
      {16, Pattern::Random, 1023, 1232, 129388646u, "421568149354", "852940787946"},
      {16, Pattern::Max, 1024, 1234, 246797650u, "104438888141", "403154190335"},
      {16, Pattern::One, 1024, 1232, 702924858u, "652743050883", "275197136896"},
      {16, Pattern::Cycle, 1024, 1232, 358794558u, "742676537893", "314469527280"},
      {16, Pattern::Random, 1024, 1233, 70218331u, "674509038966", "647052607145"},
      {16, Pattern::Max, 1025, 1235, 948762394u, "167102221026", "450467045375"},
      {16, Pattern::One, 1025, 1234, 246797651u, "104438888141", "403154190336"},
      {16, Pattern::Cycle, 1025, 1234, 740712894u, "118828246063", "031512436481"},
      {16, Pattern::Random, 1025, 1235, 123493293u, "107921446234", "352841714324"},
      {16, Pattern::Max, 4097, 4934, 391863195u, "190357039257", "719425069055"},
      {16, Pattern::One, 4097, 4933, 774491455u, "118973149535", "669964066816"},
      {16, Pattern::Cycle, 4097, 4933, 415408155u, "135365005693", "101495422721"},
      {16, Pattern::Random, 4097, 4934, 858530368u, "122940358610", "010293123257"},
      {16, Pattern::Max, 10000, 12042, 935394484u, "158426037257", "885025509375"},
      {16, Pattern::One, 10000, 12040, 870962161u, "990162732858", "492814094336"},
      {16, Pattern::Cycle, 10000, 12041, 570794548u, "112658515382", "437184950000"},
      {16, Pattern::Random, 10000, 12042, 543378573u, "102318012035", "428594979833"},
      {16, Pattern::Max, 40000, 48165, 228754283u, "629950227326", "654740709375"},
      {16, Pattern::One, 40000, 48164, 764297148u, "393718892079", "665921294336"},
      {16, Pattern::Cycle, 40000, 48164, 855633515u, "447964606098", "490458550000"},
      {16, Pattern::Random, 40000, 48165, 493693460u, "406847612027", "724176515475"},
      {16, Pattern::Max, 50001, 60208, 814324497u, "159680829095", "167665750015"},
      {16, Pattern::One, 50001, 60206, 175895282u, "998005181847", "697979109376"},
      {16, Pattern::Cycle, 50001, 60207, 287604170u, "113550811801", "024796000001"},
      {16, Pattern::Random, 50001, 60208, 307860989u, "103128407905", "087319476326"},
      {16, Pattern::Max, 100000, 120412, 13285473u, "996014342993", "314171109375"},
      {16, Pattern::One, 100000, 120411, 125830343u, "622508964371", "332135694336"},
      {16, Pattern::Cycle, 100000, 120411, 709007337u, "708276866128", "757005750000"},
      {16, Pattern::Random, 100000, 120412, 625819337u, "643266784285", "848665460047"},
      {8, Pattern::Max, 21, 19, 291172003u, "922337203685", "036854775807"},
      {8, Pattern::One, 21, 19, 536396504u, "115292150460", "504606846976"},
      {8, Pattern::Cycle, 21, 19, 198199963u, "150585163273", "632739161317"},
      {8, Pattern::Random, 21, 19, 417211188u, "312930131432", "314322320232"},
      {8, Pattern::Max, 22, 20, 329376017u, "737869762948", "294838206463"},
      {8, Pattern::One, 22, 19, 291172004u, "922337203685", "036854775808"},
      {8, Pattern::Cycle, 22, 20, 585599703u, "120468130619", "061913290542"},
      {8, Pattern::Random, 22, 20, 337689488u, "250344105145", "514578561861"},
      {8, Pattern::Max, 170, 154, 854596374u, "335195198248", "412251521023"},
      {8, Pattern::One, 170, 153, 981824553u, "418993997810", "051531440128"},
      {8, Pattern::Cycle, 170, 153, 444665571u, "547255639859", "909820472842"},
      {8, Pattern::Random, 170, 154, 702077579u, "113724868761", "334470913292"},
      {8, Pattern::Max, 171, 155, 836770957u, "268156158598", "298012168191"},
      {8, Pattern::One, 171, 154, 854596375u, "335195198248", "412251521024"},
      {8, Pattern::Cycle, 171, 154, 557324550u, "437804511887", "278563782739"},
      {8, Pattern::Random, 171, 154, 616620599u, "909798950095", "675767306338"},
      {8, Pattern::Max, 172, 156, 694167621u, "214524926879", "384097345535"},
      {8, Pattern::One, 172, 155, 836770958u, "268156158598", "298012168192"},
      {8, Pattern::Cycle, 172, 155, 458596376u, "350243609509", "228510261916"},
      {8, Pattern::Random, 172, 155, 932964768u, "727839160076", "406138450708"},
      {8, Pattern::Max, 341, 308, 406367295u, "898846567431", "812112068607"},
      {8, Pattern::One, 341, 308, 50795912u, "112355820928", "601514008576"},
      {8, Pattern::Cycle, 341, 308, 531765855u, "146749970156", "963032655077"},
      {8, Pattern::Random, 341, 308, 126588631u, "304960239443", "135388261227"},
      {8, Pattern::Max, 342, 309, 250938346u, "719077253944", "496896548863"},
      {8, Pattern::One, 342, 308, 406367296u, "898846567431", "812112068608"},
      {8, Pattern::Cycle, 342, 309, 254126818u, "117399976124", "704261240622"},
      {8, Pattern::Random, 342, 309, 12709045u, "243968191554", "083106089820"},
      {8, Pattern::Max, 343, 310, 7506761u, "575261803155", "975172390911"},
      {8, Pattern::One, 343, 309, 250938347u, "719077253944", "496896548864"},
      {8, Pattern::Cycle, 343, 309, 33014537u, "939199808999", "634089924983"},
      {8, Pattern::Random, 343, 310, 101672362u, "195174553243", "664848718562"},
      {8, Pattern::Max, 1366, 1234, 987190603u, "417755552565", "612616761343"},
      {8, Pattern::One, 1366, 1233, 623398829u, "522194440706", "201577095168"},
      {8, Pattern::Cycle, 1366, 1233, 722130072u, "682047605151", "954241435438"},
      {8, Pattern::Random, 1366, 1234, 260905106u, "141735906833", "512034060068"},
      {8, Pattern::Max, 10000, 9031, 165890098u, "794090351913", "694215909375"},
      {8, Pattern::One, 10000, 9030, 395736265u, "992612939891", "836776988672"},
      {8, Pattern::Cycle, 10000, 9031, 141119502u, "129646971649", "367416835000"},
      {8, Pattern::Random, 10000, 9031, 416395365u, "269418600052", "601318081273"},
      {2, Pattern::Max, 63, 19, 291172003u, "922337203685", "036854775807"},
      {2, Pattern::One, 63, 19, 145586002u, "461168601842", "018427387904"},
      {2, Pattern::Cycle, 63, 19, 194114669u, "614891469123", "691236517205"},
      {2, Pattern::Random, 63, 19, 205907790u, "438769645991", "459919782793"},
      {2, Pattern::Max, 64, 20, 582344007u, "184467440737", "073709551615"},
      {2, Pattern::One, 64, 19, 291172004u, "922337203685", "036854775808"},
      {2, Pattern::Cycle, 64, 20, 388229338u, "122978293824", "382473034410"},
      {2, Pattern::Random, 64, 19, 411815581u, "877539291983", "919839565587"},
      {2, Pattern::Max, 65, 20, 164688008u, "368934881474", "147419103231"},
      {2, Pattern::One, 65, 20, 582344008u, "184467440737", "073709551616"},
      {2, Pattern::Cycle, 65, 20, 776458677u, "245956587649", "764946068821"},
      {2, Pattern::Random, 65, 20, 823631162u, "175507858396", "839679131174"},
      {2, Pattern::Max, 511, 154, 709192742u, "670390396497", "824503042047"},
      {2, Pattern::One, 511, 154, 854596375u, "335195198248", "412251521024"},
      {2, Pattern::Cycle, 511, 154, 139461826u, "446926930998", "216335361365"},
      {2, Pattern::Random, 511, 154, 41679402u, "318914769752", "302117984364"},
      {2, Pattern::Max, 512, 155, 418385478u, "134078079299", "649006084095"},
      {2, Pattern::One, 512, 154, 709192743u, "670390396497", "824503042048"},
      {2, Pattern::Cycle, 512, 154, 278923652u, "893853861996", "432670722730"},
      {2, Pattern::Random, 512, 154, 83358804u, "637829539504", "604235968728"},
      {2, Pattern::Max, 513, 155, 836770957u, "268156158598", "298012168191"},
      {2, Pattern::One, 513, 155, 418385479u, "134078079299", "649006084096"},
      {2, Pattern::Cycle, 513, 155, 557847305u, "178770772399", "865341445461"},
      {2, Pattern::Random, 513, 155, 166717608u, "127565907900", "208471937456"},
      {2, Pattern::Max, 1024, 309, 812734591u, "179769313486", "624224137215"},
      {2, Pattern::One, 1024, 308, 406367296u, "898846567431", "812112068608"},
      {2, Pattern::Cycle, 1024, 309, 208489725u, "119846208990", "416149424810"},
      {2, Pattern::Random, 1024, 308, 873825033u, "855189595772", "655566473649"},
      {2, Pattern::Max, 1025, 309, 625469176u, "359538626972", "248448274431"},
      {2, Pattern::One, 1025, 309, 812734592u, "179769313486", "624224137216"},
      {2, Pattern::Cycle, 1025, 309, 416979451u, "239692417981", "832298849621"},
      {2, Pattern::Random, 1025, 309, 747650059u, "171037919154", "311132947298"},
      {2, Pattern::Max, 2049, 617, 819287759u, "646340121426", "119192461311"},
      {2, Pattern::One, 2049, 617, 409643880u, "323170060713", "059596230656"},
      {2, Pattern::Cycle, 2049, 617, 212858504u, "430893414284", "746128307541"},
      {2, Pattern::Random, 2049, 617, 896131650u, "307473693065", "314619791178"},
      {2, Pattern::Max, 8193, 2467, 225508481u, "218149627123", "951431585791"},
      {2, Pattern::One, 8193, 2467, 112754241u, "109074813561", "475715792896"},
      {2, Pattern::Cycle, 8193, 2467, 817005659u, "145433084749", "634287723861"},
      {2, Pattern::Random, 8193, 2467, 996620273u, "103777050610", "203955282338"},
      {2, Pattern::Max, 40000, 12042, 935394484u, "158426037257", "885025509375"},
      {2, Pattern::One, 40000, 12041, 967697246u, "792130186286", "942512754688"},
      {2, Pattern::Cycle, 40000, 12042, 290262987u, "105617358171", "590017006250"},
      {2, Pattern::Random, 40000, 12041, 638243458u, "753656428533", "193485212103"},
  };
  for (const Row& r : rows) {
    // Each row regenerates its digits from scratch, so rows do not depend on one another.
    std::string dec = digits_to_decimal(make_digits(r.pattern, r.base, r.digits), r.base);
    std::uint64_t mod = 0;
    // Horner's rule over the decimal text, reducing at every step so mod * 10 + 9 stays far inside
    // 64 bits.
    for (char c : dec) mod = (mod * 10 + static_cast<std::uint64_t>(c - '0')) % 1000000007u;
    // Labels any failure below with the row's base, pattern number and digit count.
    SCOPED_TRACE("base " + std::to_string(r.base) + ", pattern " +
                 std::to_string(static_cast<int>(r.pattern)) + ", " + std::to_string(r.digits) +
                 " digits");
    // ASSERT_EQ leaves the whole test, not just this row, at the first wrong length.
    ASSERT_EQ(dec.size(), r.length);
    EXPECT_EQ(mod, r.mod);
    EXPECT_EQ(dec.substr(0, 12), r.head);
    // For values under twelve digits the tail is the whole text, so head and tail match, as in the
    // eight-digit rows.
    EXPECT_EQ(dec.substr(dec.size() - std::min<std::size_t>(12, dec.size())), r.tail);
  }
}

// Random digits, leading zeros and separators, against the digit-by-digit reference.
TEST(DigitsToDecimal, MatchesReferenceOnRandomValues) {
  // A fixed seed, so the random sizes and digits repeat from run to run.
  std::mt19937_64 rng(45);
  std::vector<std::size_t> bit_sizes;
  // Each listed size is tried one bit below, at and one bit above.
  for (std::size_t b :
       {32, 64, 128, 512, 1024, 1435, 2048, 3480, 4096, 8192, 16384, 131072, 200000})
    for (std::size_t d : {b - 1, b, b + 1}) bit_sizes.push_back(d);
  // Adds 100 random sizes from 1 to 12000 bits.
  for (int i = 0; i < 100; ++i) bit_sizes.push_back(1 + rng() % 12000);
  static constexpr char kAlphabet[] = "0123456789abcdefABCDEF";
  for (int base : {2, 8, 16}) {
    // Bits one digit packs: 1 in base 2, 3 in base 8, 4 in base 16.
    const int bits = base == 2 ? 1 : base == 8 ? 3 : 4;
    for (std::size_t size : bit_sizes) {
      // Past the packing of the digits into bits, the base makes no difference.
      if (size > 20000 && base != 16) continue;
      // Zero to three leading zeros, which must not change the value.
      std::string digits(rng() % 4, '0');
      // The digit count rounds up so the value spans the requested bits; e.g. 1435 bits in base 8
      // give (1435 + 2) / 3 = 479 digits.
      std::size_t n = (size + bits - 1) / bits;
      for (std::size_t i = 0; i < n; ++i) {
        std::size_t d = rng() % base;
        // In base 16 a letter digit is capitalized half the time: kAlphabet[d + 6] maps 10..15 to
        // 'A'..'F' at positions 16..21.
        digits += base == 16 && d >= 10 && rng() % 2 ? kAlphabet[d + 6] : kAlphabet[d];
        // A separator follows about one digit in eight, the last digit included, so trailing
        // separators get tested too.
        if (rng() % 8 == 0) digits += '_';
      }
      // ASSERT_EQ ends the test at the first mismatch, reporting the base and the digit count.
      ASSERT_EQ(digits_to_decimal(digits, base), reference_decimal(digits, base))
          << "base " << base << ", " << n << " digits";
    }
  }
}

}  // namespace
}  // namespace quorvel::core
