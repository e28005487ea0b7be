// Shape texts of enums, structs, unions and traits, and the pieces they are made of.
#include "rs_canon/printer.h"

namespace rs_canon {

using namespace ast;

namespace {

// Writes only the generic parameter count after a 'g', so two parameters give "g2"; parameter
// names and bounds never reach the text.
void append_generics_count(std::string& out, const Generics& generics) {
  out.push_back('g');
  out.append(std::to_string(generics.params.size()));
}

}  // namespace

// A named field prints as Field with its quoted name, a separator, then its type; a field with no
// type still gets the separator but nothing after it.
void print_rs_field(CanonContext& ctx, const FieldDef& field, std::string& out) {
  open_node(ctx, out, "Field");
  append_quoted(out, field.ident.name);
  separate(out);
  if (field.ty != nullptr) print_rs_type(ctx, *field.ty, out);
  close_node(out);
}

// Struct-like data keeps field names through print_rs_field under Named, tuple data prints bare
// types under Tuple, and unit data is a single Unit leaf.
void print_rs_fields(CanonContext& ctx, const VariantData& data, std::string& out) {
  switch (data.kind) {
    case VariantDataKind::Struct: {
      open_node(ctx, out, "Named");
      bool first = true;
      for (const FieldDef& f : data.fields) {
        if (!first) separate(out);
        first = false;
        print_rs_field(ctx, f, out);
      }
      close_node(out);
      return;
    }
    case VariantDataKind::Tuple: {
      open_node(ctx, out, "Tuple");
      bool first = true;
      for (const FieldDef& f : data.fields) {
        if (!first) separate(out);
        first = false;
        // Tuple fields are positional, so only their types are printed; a field without a type
        // adds nothing but still takes a slot between separators.
        if (f.ty != nullptr) print_rs_type(ctx, *f.ty, out);
      }
      close_node(out);
      return;
    }
    case VariantDataKind::Unit:
      leaf_node(ctx, out, "Unit");
      return;
  }
}

void print_rs_variant(CanonContext& ctx, const Variant& variant, std::string& out) {
  open_node(ctx, out, "Variant");
  append_quoted(out, variant.ident.name);
  separate(out);
  print_rs_fields(ctx, variant.data, out);
  close_node(out);
}

// Trait members are reduced to a shape: constants keep name and type, functions keep name,
// parameters and return type, associated types keep only their name, and every other item kind
// collapses to the same TraitOther leaf.
void print_rs_trait_item(CanonContext& ctx, const Item& item, std::string& out) {
  switch (item.kind) {
    case ItemKind::Const: {
      open_node(ctx, out, "TraitConst");
      append_quoted(out, item.ident.name);
      separate(out);
      if (const Ty* ty = item.as<ItemConst>().ty) print_rs_type(ctx, *ty, out);
      close_node(out);
      return;
    }
    case ItemKind::Fn: {
      const FnSig& sig = item.as<ItemFn>().sig;
      open_node(ctx, out, "TraitFn");
      append_quoted(out, item.ident.name);
      separate(out);
      open_node(ctx, out, "Params");
      bool first = true;
      if (sig.decl != nullptr) {
        for (const Param& p : sig.decl->inputs) {
          // Self receivers and C variadic parameters are left out of Params, so fn f(&self, x: u8)
          // lists only x, and the separator logic starts from the first kept parameter.
          if (p.self_kind != SelfKind::None) continue;
          if (p.ty != nullptr && p.ty->kind == TyKind::CVarArgs) continue;
          if (!first) separate(out);
          first = false;
          print_rs_param(ctx, p, out);
        }
      }
      close_node(out);
      separate(out);
      // With no declared output the return slot stays empty after the separator.
      if (sig.decl != nullptr && sig.decl->output != nullptr) {
        print_rs_type(ctx, *sig.decl->output, out);
      }
      close_node(out);
      return;
    }
    case ItemKind::TyAlias:
      quoted_leaf(ctx, out, "TraitType", item.ident.name);
      return;
    default:
      leaf_node(ctx, out, "TraitOther");
      return;
  }
}

// Each top-level printer starts from a fresh CanonContext, so nothing carries over between items.
std::string print_rs_enum(const ItemEnum& item) {
  CanonContext ctx;
  std::string out;
  open_node(ctx, out, "Enum");
  append_quoted(out, item.ident.name);
  separate(out);
  append_generics_count(out, item.generics);
  separate(out);
  bool first = true;
  for (const Variant& v : item.variants) {
    if (!first) separate(out);
    first = false;
    print_rs_variant(ctx, v, out);
  }
  close_node(out);
  return out;
}

std::string print_rs_struct(const ItemStruct& item) {
  CanonContext ctx;
  std::string out;
  open_node(ctx, out, "Struct");
  append_quoted(out, item.ident.name);
  separate(out);
  append_generics_count(out, item.generics);
  separate(out);
  print_rs_fields(ctx, item.data, out);
  close_node(out);
  return out;
}

std::string print_rs_union(const ItemUnion& item) {
  CanonContext ctx;
  std::string out;
  // A union lists its fields straight under the Union node, with no Named wrapper and no generics
  // count.
  open_node(ctx, out, "Union");
  append_quoted(out, item.ident.name);
  separate(out);
  bool first = true;
  for (const FieldDef& f : item.data.fields) {
    if (!first) separate(out);
    first = false;
    print_rs_field(ctx, f, out);
  }
  close_node(out);
  return out;
}

std::string print_rs_trait(const ItemTrait& item) {
  CanonContext ctx;
  std::string out;
  open_node(ctx, out, "Trait");
  append_quoted(out, item.ident.name);
  separate(out);
  append_generics_count(out, item.generics);
  separate(out);
  bool first = true;
  for (const Item* it : item.items) {
    if (!first) separate(out);
    first = false;
    print_rs_trait_item(ctx, *it, out);
  }
  close_node(out);
  return out;
}

}  // namespace rs_canon
