// The dispatcher of the hand-written routines: key splitting, module and
// row look-up, and the table-driven argument fetch.
#include "handwritten/registry.h"

#include <array>
#include <cmath>

#include "handwritten/calculus/calculus.h"
#include "handwritten/sym_access.h"
#include "mp/mpf.h"

namespace ko::hw {

namespace {

PyErr err_missing(std::string_view routine, std::string_view name) {
  std::string m(routine);
  m += "() missing argument ";
  m += name;
  return PyErr::type(std::move(m));
}

PyErr err_no_module_routine(std::string_view module, std::string_view routine) {
  std::string m = "no hand-written ";
  m += module;
  m += '.';
  m += routine;
  return PyErr::unsupported(std::move(m));
}

const PyObj* find_arg(const HwCall& call, size_t index, std::string_view name) {
  if (const PyObj* v = call.pos.get(index)) return v;
  if (!call.kw.empty() && call.kw.front().first == name) return &call.kw.front().second;
  return nullptr;
}

Status convert(HwConv conv, const PyObj& v, HwArg& out) {
  switch (conv) {
    case HwConv::Value: out.obj = v; break;
    case HwConv::Number: {
      KO_TRY(out.num, py_to_float(v));
      out.obj = v;  // a number typed beside its double stays readable
      break;
    }
    case HwConv::Count: {
      KO_TRY(double d, py_to_float(v));
      out.count = u64_from_double(d);
      break;
    }
    case HwConv::Flag: out.flag = py_truth(v); break;
    case HwConv::Expression: {
      KO_TRY(out.expr, expr_from_value(v));
      break;
    }
    case HwConv::Variable: {
      KO_TRY(out.text, variable_from_value(v));
      break;
    }
    case HwConv::Names: {
      KO_TRY(out.names, names_from_value(v));
      break;
    }
    case HwConv::Coefficients: {
      KO_TRY(sym::Poly p, poly_from_value(v));
      out.poly = std::move(p);
      break;
    }
  }
  out.present = true;
  return {};
}

void apply_default(const HwDefault& d, HwArg& out) {
  switch (d.kind) {
    case HwDefault::Kind::Absent: return;
    case HwDefault::Kind::None: out.obj = PyObj::none(); break;
    case HwDefault::Kind::Count: out.count = d.count; break;
    case HwDefault::Kind::Flag: out.flag = d.flag; break;
    case HwDefault::Kind::Text:
      out.text = std::string(d.text);
      out.names.assign(1, std::string(d.text));
      break;
  }
  out.present = true;
}

constexpr std::array<const HwModule* (*)(), 4> kModuleAccessors = {
    [] { return &hw_module_calculus(); },
    [] { return &hw_module_differential_equations(); },
    [] { return &hw_module_discrete_math(); },
    [] { return &hw_module_materials_science(); },
};

}  // namespace

Status hw_fetch_args(const HwRow& row, const HwCall& call, HwArgs out) {
  for (size_t i = 0; i < kHwMaxArgs; ++i) {
    const HwArgSpec& spec = row.args[i];
    if (spec.name.empty()) break;
    HwArg& slot = out[i];
    const PyObj* v = nullptr;
    switch (spec.fetch) {
      case HwFetch::Required:
        v = find_arg(call, spec.pos, spec.name);
        if (!v) return err_missing(call.routine, spec.name);
        break;
      case HwFetch::Optional: v = find_arg(call, spec.pos, spec.name); break;
      case HwFetch::PositionalRequired:
        v = call.pos.get(spec.pos);
        if (!v) return PyErr::type(std::string(call.routine) + "() missing " + std::string(spec.name));
        break;
      case HwFetch::PositionalOrNone: {
        v = call.pos.get(spec.pos);
        if (!v) {
          static const PyObj none;
          v = &none;
        }
        break;
      }
    }
    if (v) {
      KO_CHECK(convert(spec.conv, *v, slot));
    } else {
      apply_default(spec.dflt, slot);
    }
  }
  return {};
}

std::span<const HwModule* const> hw_modules() {
  static const std::array<const HwModule*, 4> modules = [] {
    std::array<const HwModule*, 4> m{};
    for (size_t i = 0; i < m.size(); ++i) m[i] = kModuleAccessors[i]();
    return m;
  }();
  return modules;
}

PyResult call_handwritten(std::string_view key, HwSlots pos, HwKwargs kw) {
  HwCall call{"calculus", key, pos, kw};
  if (size_t colon = key.find(':'); colon != std::string_view::npos) {
    call.module = key.substr(0, colon);
    call.routine = key.substr(colon + 1);
  }
  const HwModule* module = nullptr;
  for (const HwModule* m : hw_modules())
    if (m->name == call.module) module = m;
  if (!module) return err_no_module_routine(call.module, call.routine);
  for (const HwRow& row : module->rows) {
    if (row.name != call.routine) continue;
    std::array<HwArg, kHwMaxArgs> args;
    KO_CHECK(hw_fetch_args(row, call, args));
    return row.run(call, args);
  }
  if (module->fallback)
    if (auto r = module->fallback(call)) return std::move(*r);
  if (module->name == "calculus") return PyErr::unsupported("helper " + std::string(call.routine));
  return err_no_module_routine(call.module, call.routine);
}

}  // namespace ko::hw
