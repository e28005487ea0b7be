#include "pipeline/scan.h"

#include <tbb/blocked_range.h>
#include <tbb/global_control.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>
#include <tbb/task_group.h>
#include <xxhash.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <utility>

#include "core/lens.h"
#include "pipeline/allocator.h"
#include "pipeline/timing.h"

namespace quorvel::pipeline {

namespace {

struct HashedFile {
  core::SharedStr bytes;
  uint64_t hash = 0;
};

HashedFile read_and_hash_file(const core::SourceFile& file) {
  HashedFile h;
  if (file.bytes) {
    h.bytes = file.bytes;
  } else if (std::optional<std::string> read = core::read_file_bytes(file.os_path)) {
    h.bytes = core::make_shared_str(std::move(*read));
  }
  if (h.bytes) h.hash = XXH3_64bits(h.bytes->data(), h.bytes->size());
  return h;
}

}  // namespace

SetAside set_aside_identical_files(std::span<const core::SourceFile> files) {
  std::vector<HashedFile> hashed(files.size());
  tbb::parallel_for(size_t{0}, files.size(),
                    [&](size_t i) { hashed[i] = read_and_hash_file(files[i]); });
  // Files of one hash are compared with each other only: the buckets are settled on the pool,
  // each in file order, so a copy always names the first file with its bytes.
  std::unordered_map<uint64_t, std::vector<size_t>> buckets;
  buckets.reserve(files.size());
  std::vector<std::vector<size_t>*> bucket_list;
  for (size_t i = 0; i < files.size(); ++i) {
    if (!hashed[i].bytes) continue;
    std::vector<size_t>& bucket = buckets[hashed[i].hash];
    if (bucket.empty()) bucket_list.push_back(&bucket);
    bucket.push_back(i);
  }
  constexpr size_t kNoCopy = SIZE_MAX;
  std::vector<size_t> copy_of(files.size(), kNoCopy);
  tbb::parallel_for(size_t{0}, bucket_list.size(), [&](size_t b) {
    const std::vector<size_t>& bucket = *bucket_list[b];
    std::vector<size_t> kept;
    for (size_t i : bucket) {
      for (size_t earlier : kept) {
        if (*hashed[earlier].bytes == *hashed[i].bytes) {
          copy_of[i] = earlier;
          break;
        }
      }
      if (copy_of[i] == kNoCopy) kept.push_back(i);
    }
  });
  // Each file's place among the kept files or among the copies, from the number of files kept
  // before it; the lists are then filled on the pool.
  std::vector<size_t> kept_before(files.size() + 1, 0);
  for (size_t i = 0; i < files.size(); ++i) {
    kept_before[i + 1] = kept_before[i] + (copy_of[i] == kNoCopy ? 1 : 0);
  }
  SetAside out;
  out.to_extract.resize(kept_before.back());
  out.copies.resize(files.size() - kept_before.back());
  tbb::parallel_for(tbb::blocked_range<size_t>(0, files.size(), 64), [&](const auto& r) {
    for (size_t i = r.begin(); i != r.end(); ++i) {
      if (copy_of[i] != kNoCopy) {
        const size_t first = copy_of[i];
        out.copies[i - kept_before[i]] = IdenticalCopy{files[first], files[i], kept_before[first]};
        continue;
      }
      core::SourceFile& kept = out.to_extract[kept_before[i]];
      kept = files[i];
      // The bytes go along, so the front end does not read the file a second time.
      if (hashed[i].bytes) kept.bytes = hashed[i].bytes;
    }
  });
  return out;
}

namespace {

// One front end's definitions as one list, its copies' after the extracted ones.
std::vector<core::Def> extract_with_copies(const core::Frontend& fe, const SetAside& parts,
                                           const core::RequestedKinds& requested) {
  std::vector<core::Def> defs = fe.extract(parts.to_extract, requested);
  if (parts.copies.empty()) return defs;
  // A file's definitions mostly come one after another: each run of them is recorded once,
  // under its path.
  struct Run {
    size_t begin, end;
  };
  std::unordered_map<std::string_view, std::vector<Run>> by_file;
  for (size_t i = 0; i < defs.size();) {
    const std::string* path = defs[i].file.get();
    size_t end = i + 1;
    while (end < defs.size() && defs[end].file.get() == path) ++end;
    by_file[*path].push_back(Run{i, end});
    i = end;
  }
  // Each copy's definitions go to a slot of their own after the extracted ones, in the
  // order of the copies.
  std::vector<size_t> first_slot(parts.copies.size() + 1, defs.size());
  std::vector<const std::vector<Run>*> sources(parts.copies.size(), nullptr);
  for (size_t c = 0; c < parts.copies.size(); ++c) {
    size_t count = 0;
    auto it = by_file.find(*parts.copies[c].extracted.path);
    if (it != by_file.end()) {
      sources[c] = &it->second;
      for (const Run& run : it->second) count += run.end - run.begin;
    }
    first_slot[c + 1] = first_slot[c] + count;
  }
  // Moved on the pool into a vector of the full size: growing `defs` in place would move
  // every definition on one thread.
  std::vector<core::Def> all = vector_on_touched_pages<core::Def>(first_slot.back());
  tbb::parallel_for(tbb::blocked_range<size_t>(0, defs.size(), 1024), [&](const auto& r) {
    for (size_t i = r.begin(); i != r.end(); ++i) all[i] = std::move(defs[i]);
  });
  tbb::parallel_for(size_t{0}, parts.copies.size(), [&](size_t c) {
    if (!sources[c]) return;
    size_t slot = first_slot[c];
    for (const Run& run : *sources[c]) {
      for (size_t i = run.begin; i < run.end; ++i) {
        core::Def& d = all[slot++];
        d = all[i];
        d.file = parts.copies[c].copy.path;
      }
    }
  });
  // The moved-from definitions hold nothing, but destroying them is a serial walk over all
  // of them: they are left for the end of the run, with the other big structures.
  keep_until_exit(std::exchange(defs, std::move(all)));
  // Copies count in the document frequencies of the lens items.
  if (core::kinds_contain(requested, "lenses")) core::score_lenses(defs);
  return defs;
}

// A stretch of the scan's result: a list whose definitions are moved there, or a copy of the
// stretch of an earlier piece, under another file.
struct Piece {
  std::vector<core::Def>* moved = nullptr;
  size_t copy_of = 0;  // when `moved` is null
  core::SharedStr copy_path;
  size_t first = 0;
  size_t count = 0;
};

Piece moved_piece(std::vector<core::Def>& list) {
  Piece p;
  p.moved = &list;
  return p;
}

Piece copied_piece(size_t of, core::SharedStr path) {
  Piece p;
  p.copy_of = of;
  p.copy_path = std::move(path);
  return p;
}

// The pieces one after another, on the pool. Each moved list is freed once emptied; the big
// ones are kept instead, as freeing one is a serial walk over it.
std::vector<core::Def> join_pieces(std::vector<Piece>& pieces, size_t big) {
  size_t total = 0;
  std::vector<size_t> firsts(pieces.size());
  for (size_t k = 0; k < pieces.size(); ++k) {
    Piece& p = pieces[k];
    firsts[k] = p.first = total;
    p.count = p.moved ? p.moved->size() : pieces[p.copy_of].count;
    total += p.count;
  }
  // Sizing the result constructs its definitions one after another on this thread, over
  // memory that nothing else can use meanwhile. So it is sized a stretch at a time, and the
  // other workers move the definitions into every stretch that is ready, in order.
  std::vector<core::Def> out;
  out.reserve(total);
  touch_pages_in_parallel(out.data(), total * sizeof(core::Def));
  core::Def* const at = out.data();
  constexpr size_t kStretch = 1024;
  const size_t stretches = (total + kStretch - 1) / kStretch;
  std::vector<std::atomic<size_t>> left(pieces.size());
  for (size_t k = 0; k < pieces.size(); ++k) left[k].store(pieces[k].moved ? pieces[k].count : 0);
  auto release = [&](std::vector<core::Def>& list) {
    if (list.size() < big) {
      std::vector<core::Def>().swap(list);
    } else {
      keep_until_exit(std::move(list));
    }
  };
  std::atomic<size_t> sized{0};
  std::atomic<size_t> next{0};
  auto move_stretches = [&] {
    for (size_t c = next.fetch_add(1); c < stretches; c = next.fetch_add(1)) {
      const size_t lo = c * kStretch;
      const size_t hi = std::min(total, lo + kStretch);
      // Asleep, not spinning: a busy machine would give the spinners the sizing thread's turn.
      for (size_t now = sized.load(std::memory_order_acquire); now < hi;
           now = sized.load(std::memory_order_acquire)) {
        sized.wait(now, std::memory_order_acquire);
      }
      // The pieces that overlap [lo, hi), from the last one to start at or before lo.
      size_t k =
          static_cast<size_t>(std::upper_bound(firsts.begin(), firsts.end(), lo) - firsts.begin()) -
          1;
      for (; k < pieces.size() && pieces[k].first < hi; ++k) {
        const Piece& p = pieces[k];
        if (!p.moved || p.count == 0) continue;
        const size_t from = std::max(lo, p.first);
        const size_t to = std::min(hi, p.first + p.count);
        for (size_t i = from; i < to; ++i) at[i] = std::move((*p.moved)[i - p.first]);
        // The worker that moves a list's last definitions frees the list.
        if (left[k].fetch_sub(to - from, std::memory_order_acq_rel) == to - from) {
          release(*p.moved);
        }
      }
    }
  };
  tbb::task_group helpers;
  const int workers = tbb::this_task_arena::max_concurrency() - 1;
  for (int w = 0; w < workers && static_cast<size_t>(w) < stretches; ++w) {
    helpers.run(move_stretches);
  }
  for (size_t done = 0; done < total;) {
    done = std::min(total, done + kStretch);
    out.resize(done);
    sized.store(done, std::memory_order_release);
    sized.notify_all();
  }
  move_stretches();
  helpers.wait();
  // Copies last: their sources are in place by now.
  tbb::parallel_for(size_t{0}, pieces.size(), [&](size_t k) {
    const Piece& p = pieces[k];
    if (p.moved) return;
    const size_t from = pieces[p.copy_of].first;
    tbb::parallel_for(tbb::blocked_range<size_t>(0, p.count, 1024), [&](const auto& r) {
      for (size_t i = r.begin(); i != r.end(); ++i) {
        core::Def& d = out[p.first + i];
        d = out[from + i];
        d.file = p.copy_path;
      }
    });
  });
  return out;
}

}  // namespace

std::vector<core::Def> scan_language_groups(const std::vector<std::vector<core::SourceFile>>& lists,
                                            const FrontendList& frontends,
                                            const core::RequestedKinds& requested) {
  // Copies count in the lens scores of their front end's list: with lenses every front end
  // gives its list whole, its copies included.
  const bool lenses = core::kinds_contain(requested, "lenses");
  std::vector<std::optional<core::FileDefs>> per_file(frontends.size());
  std::vector<std::vector<core::Def>> whole(frontends.size());
  std::vector<std::vector<IdenticalCopy>> copies(frontends.size());
  for (size_t f = 0; f < frontends.size(); ++f) {
    const core::Frontend& fe = *frontends[f];
    SetAside parts;
    if (fe.needs_every_file(requested)) {
      parts.to_extract = lists[f];
    } else {
      parts = set_aside_identical_files(lists[f]);
    }
    if (!lenses) per_file[f] = fe.extract_per_file(parts.to_extract, requested);
    if (per_file[f]) {
      // Its cache is freed with the rest of the run's memory at the end.
      if (per_file[f]->scratch) keep_until_exit(std::move(per_file[f]->scratch));
      copies[f] = std::move(parts.copies);
    } else {
      whole[f] = extract_with_copies(fe, parts, requested);
    }
  }
  // Each front end's definitions in turn: file by file and then the copies, each copy after
  // the copies before it, or its list as it stands.
  std::vector<Piece> pieces;
  for (size_t f = 0; f < frontends.size(); ++f) {
    if (!per_file[f]) {
      if (!whole[f].empty()) pieces.push_back(moved_piece(whole[f]));
      continue;
    }
    const size_t base = pieces.size();
    for (std::vector<core::Def>& list : per_file[f]->per_file) pieces.push_back(moved_piece(list));
    for (const IdenticalCopy& c : copies[f]) {
      pieces.push_back(copied_piece(base + c.extracted_at, c.copy.path));
    }
  }
  if (pieces.empty()) return {};
  if (pieces.size() == 1 && pieces[0].moved) return std::move(*pieces[0].moved);
  constexpr size_t kBig = size_t{1} << 16;
  return join_pieces(pieces, kBig);
}

std::vector<core::Def> scan_files(const std::vector<std::vector<core::SourceFile>>& lists,
                                  const FrontendList& frontends,
                                  const core::RequestedKinds& requested) {
  std::vector<core::Def> result;
  // Workers created while this is alive get 64 MiB stacks; the main flow keeps one alive for
  // the whole process, so workers made earlier by discovery have them too. The thread that
  // joins them has as much room: the main flow's work already runs there, a test's is sent.
  tbb::global_control stack(tbb::global_control::thread_stack_size, BIG_STACK_BYTES);
  run_on_big_stack([&] { result = scan_language_groups(lists, frontends, requested); });
  return result;
}

std::vector<core::Def> discover_and_scan(std::span<const std::string> paths,
                                         const FrontendList& frontends,
                                         const core::RequestedKinds& requested) {
  auto lists = timed_stage("discovery", [&] { return discover_files(paths, frontends); });
  return timed_stage("scan", [&] { return scan_files(lists, frontends, requested); });
}

}  // namespace quorvel::pipeline
