#include "engine/pack.h"

#include <atomic>
#include <cmath>

#include "engine/text.h"
#include "py/float_text.h"
#include "py/repr.h"

namespace ko {

namespace {

PyErr fail(std::string msg) { return PyErr::value(std::move(msg)); }

// ---- Reading rules shared by every record ---------------------------------------
// A record that is not an object reads with every member absent, which
// JsonValue::find already gives (nullptr).

std::string text_field(const JsonValue& rec, std::string_view key) {
  const JsonValue* v = rec.find(key);
  return v && v->is_string() ? v->text() : std::string();
}

std::vector<std::string> text_list(const JsonValue& rec, std::string_view key) {
  std::vector<std::string> out;
  const JsonValue* v = rec.find(key);
  if (!v || !v->is_array()) return out;
  for (const JsonValue& item : v->items())
    if (item.is_string()) out.push_back(item.text());
  return out;
}

bool flag(const JsonValue& rec, std::string_view key, bool fallback) {
  const JsonValue* v = rec.find(key);
  return v && v->is_bool() ? v->as_bool() : fallback;
}

std::optional<uint64_t> count(const JsonValue& rec, std::string_view key) {
  const JsonValue* v = rec.find(key);
  uint64_t n = 0;
  if (!v || !v->is_number() || !json_number_as_u64(v->text(), &n)) return std::nullopt;
  return n;
}

Result<FormulaExpr> formula(const JsonValue& rec, std::string_view key) {
  const JsonValue* v = rec.find(key);
  return formula_from_json(v ? *v : JsonValue());
}

// A relation's formula list: absent or not an array is "expected a list".
Result<std::vector<FormulaExpr>> required_formula_list(const JsonValue& rec, std::string_view key) {
  const JsonValue* v = rec.find(key);
  if (!v || !v->is_array()) return fail("expected a list");
  return formula_list_from_json(*v);
}

std::optional<Bound> bound(const JsonValue& rec, std::string_view key) {
  const JsonValue* v = rec.find(key);
  if (!v || !v->is_number()) return std::nullopt;
  int64_t i = 0;
  if (json_number_as_i64(v->text(), &i)) return Bound{static_cast<double>(i), std::to_string(i)};
  double x = json_number_as_double(v->text());
  if (!std::isfinite(x)) return std::nullopt;
  return Bound{x, py_float_repr(x)};
}

// A default's value written as text; the failure texts are those of the
// platform's float reader.
Result<double> float_from_text(std::string_view text) {
  if (trim_white_space(text).empty()) return fail("cannot parse float from empty string");
  auto x = parse_float_text(text, false);
  if (!x) return fail("invalid float literal");
  return *x;
}

// ---- Records ----------------------------------------------------------------------

Result<pack::Kind> read_kind(const std::string& name, const JsonValue& rec) {
  pack::Kind k;
  k.name = name;
  std::vector<std::string> dims = text_list(rec, "dim");
  for (size_t i = 0; i < dims.size() && i < static_cast<size_t>(kDimCount); ++i) {
    auto r = parse_ratio(dims[i]);
    if (!r) return fail("bad dimension of " + name);
    k.dim[i] = *r;
  }
  k.unit = text_field(rec, "unit");
  k.difference = flag(rec, "difference", false);
  return k;
}

Result<SymbolDefault> read_default(const JsonValue& rec, const std::string& relation_key) {
  SymbolDefault d;
  const JsonValue* v = rec.find("value");
  if (v && v->is_number()) {
    double x = json_number_as_double(v->text());
    d.value = std::isfinite(x) ? x : 0.0;
  } else if (v && v->is_string()) {
    KO_TRY(d.value, float_from_text(v->text()));
  } else {
    return fail(relation_key + ": bad default");
  }
  d.unit = text_field(rec, "unit");
  if (const JsonValue* a = rec.find("assumption"); a && a->is_string()) d.assumption = a->text();
  d.unless = text_list(rec, "unless");
  return d;
}

Result<RelationSymbol> read_symbol(const std::string& name, const JsonValue& rec, const std::string& relation_key) {
  RelationSymbol s;
  s.name = name;
  s.kind = text_field(rec, "kind");
  s.role = text_field(rec, "role");
  if (s.role.empty()) s.role = "plain";
  s.sign = text_field(rec, "sign");
  if (s.sign.empty()) s.sign = "any";
  s.desc = text_field(rec, "desc");
  if (const JsonValue* d = rec.find("default"); d && d->is_object()) {
    KO_TRY(s.default_value, read_default(*d, relation_key));
  }
  return s;
}

Result<RelationForm> read_form(const JsonValue& rec) {
  RelationForm f;
  if (const JsonValue* alt = rec.find("alt"); alt && alt->is_object()) {
    KO_TRY(f.alt, formula_from_json(*alt));
  }
  if (const JsonValue* variants = rec.find("variants"); variants && variants->is_array()) {
    KO_TRY(f.variants, formula_list_from_json(*variants));
  }
  KO_TRY(f.form, formula(rec, "form"));
  KO_TRY(f.terms, required_formula_list(rec, "terms"));
  KO_TRY(f.bounded_terms, required_formula_list(rec, "bounded_terms"));
  return f;
}

Result<Relation> read_relation(const JsonValue& rec) {
  Relation r;
  const JsonValue* symbols = rec.find("symbols");
  if (!symbols || !symbols->is_object()) return fail("no symbols");
  std::string key = text_field(rec, "key");
  for (const std::string& name : text_list(rec, "order")) {
    const JsonValue* sym = symbols->find(name);
    // The pack format promises every ordered name a record; a missing one
    // is refused rather than read as an empty symbol.
    if (!sym) return fail(key + ": no symbol " + name);
    KO_TRY(RelationSymbol s, read_symbol(name, *sym, key));
    r.symbols.push_back(std::move(s));
  }
  const JsonValue* forms = rec.find("forms");
  if (!forms || !forms->is_object()) return fail("no forms");
  for (const auto& [gives, list] : forms->members()) {
    if (!list.is_array()) return fail("bad forms");
    std::vector<RelationForm> out;
    for (const JsonValue& item : list.items()) {
      KO_TRY(RelationForm f, read_form(item));
      out.push_back(std::move(f));
    }
    r.forms.insert_or_assign(gives, std::move(out));
  }
  r.key = std::move(key);
  r.name = text_field(rec, "name");
  r.equation = text_field(rec, "equation");
  r.lhs = text_field(rec, "lhs");
  r.assumptions = text_list(rec, "assumptions");
  r.requires_ = text_list(rec, "requires");
  r.excludes = text_list(rec, "excludes");
  r.dimensions_consistent = flag(rec, "dimensions_consistent", false);
  KO_TRY(r.residual_terms, required_formula_list(rec, "residual_terms"));
  KO_TRY(r.residual_bounded, required_formula_list(rec, "residual_bounded"));
  r.family = text_field(rec, "family");
  r.examples = text_list(rec, "examples");
  return r;
}

InputSpec read_input(const JsonValue& rec) {
  InputSpec in;
  in.symbol = text_field(rec, "symbol");
  in.kind = text_field(rec, "kind");
  in.meaning = text_field(rec, "meaning");
  in.required = flag(rec, "required", true);
  in.type = text_field(rec, "type");
  in.choices = text_list(rec, "choices");
  in.min = bound(rec, "min");
  in.max = bound(rec, "max");
  in.min_length = count(rec, "min_length");
  in.max_length = count(rec, "max_length");
  return in;
}

Result<OutputSpec> read_output(const JsonValue& rec) {
  OutputSpec out;
  out.symbol = text_field(rec, "symbol");
  out.kind = text_field(rec, "kind");
  out.meaning = text_field(rec, "meaning");
  if (const JsonValue* e = rec.find("expr"); e && !e->is_null()) {
    KO_TRY(out.expr, formula_from_json(*e));
  }
  return out;
}

Result<Condition> read_condition(const JsonValue& rec) {
  Condition c;
  c.text = text_field(rec, "text");
  KO_TRY(c.diff, formula(rec, "diff"));
  c.op = text_field(rec, "op");
  return c;
}

Result<Equation> read_equation(const JsonValue& rec) {
  Equation e;
  KO_TRY(e.lhs, formula(rec, "lhs"));
  KO_TRY(e.rhs, formula(rec, "rhs"));
  return e;
}

// The records of an array member, each read by `read`; a non-array member
// gives none.
template <class T, class Read>
Status read_records(const JsonValue& rec, std::string_view key, std::vector<T>& out, Read read) {
  const JsonValue* list = rec.find(key);
  if (!list || !list->is_array()) return {};
  for (const JsonValue& item : list->items()) {
    KO_TRY(T value, read(item));
    out.push_back(std::move(value));
  }
  return {};
}

Result<Procedure> read_procedure(const JsonValue& rec) {
  Procedure p;
  KO_CHECK(read_records(rec, "inputs", p.inputs, [](const JsonValue& v) { return Result<InputSpec>(read_input(v)); }));
  KO_CHECK(read_records(rec, "outputs", p.outputs, read_output));
  KO_CHECK(read_records(rec, "conditions", p.conditions, read_condition));
  KO_CHECK(read_records(rec, "equations", p.equations, read_equation));
  p.key = text_field(rec, "key");
  p.name = text_field(rec, "name");
  p.method = text_field(rec, "method");
  p.primary = text_field(rec, "primary");
  p.assumptions = text_list(rec, "assumptions");
  p.structured_example = text_field(rec, "structured_example");
  p.topic = text_field(rec, "topic");
  p.keywords = text_list(rec, "keywords");
  p.templates = text_list(rec, "templates");
  p.questions = text_list(rec, "questions");
  p.native = flag(rec, "native", false);
  return p;
}

}  // namespace

Result<ModelPack> pack_load(std::string_view json_text) {
  KO_TRY(JsonValue root, json_parse(json_text));
  ModelPack pack;

  const JsonValue* kinds = root.find("kinds");
  if (!kinds || !kinds->is_object()) return fail("no kinds");
  for (const auto& [name, rec] : kinds->members()) {
    KO_TRY(pack::Kind k, read_kind(name, rec));
    pack.kinds.insert_or_assign(name, std::move(k));
  }

  const JsonValue* relations = root.find("relations");
  if (!relations || !relations->is_array()) return fail("no relations");
  for (const JsonValue& rec : relations->items()) {
    KO_TRY(Relation r, read_relation(rec));
    pack.relations.push_back(std::move(r));
  }

  KO_CHECK(read_records(root, "procedures", pack.procedures, read_procedure));

  if (const JsonValue* labels = root.find("labels"); labels && labels->is_object()) {
    for (const auto& [name, v] : labels->members()) {
      if (!v.is_array() || v.items().size() != 2) continue;
      auto text_of = [](const JsonValue& x) { return x.is_string() ? x.text() : std::string(); };
      pack.labels.insert_or_assign(name, std::make_pair(text_of(v.items()[0]), text_of(v.items()[1])));
    }
  }

  pack.model = text_field(root, "model");
  pack.distribution = text_field(root, "distribution");
  pack.version = text_field(root, "version");
  if (const JsonValue* terms = root.find("terms")) pack.terms = *terms;
  if (const JsonValue* forms = root.find("forms"); forms && forms->is_array()) pack.forms = forms->items();
  return pack;
}

uint64_t PackSerial::next() noexcept {
  static std::atomic<uint64_t> counter{0};
  return counter.fetch_add(1, std::memory_order_relaxed) + 1;
}

const Procedure* find_procedure(const std::vector<Procedure>& procedures, std::string_view key) {
  for (const Procedure& p : procedures)
    if (p.key.size() == key.size() && p.key == key) return &p;
  return nullptr;
}

}  // namespace ko
