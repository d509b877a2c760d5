// The formula-tree check. Each tag's argument list is a row of argument
// kinds; the walk keeps its own stack, so the depth limit is found without
// the call stack growing with the tree.
#include "math/math_check.h"

#include <string_view>
#include <utility>

namespace ko::desktop {

namespace {

// What one argument of a node must be.
enum class Arg { Text, Node, NodeOrNull, Number, NodeList };

struct TagForm {
  std::string_view tag;
  std::vector<Arg> args;  // fixed argument list ("m" is handled apart)
};

const std::vector<TagForm>& tag_forms() {
  static const std::vector<TagForm> forms = {
      {"g", {Arg::NodeList}},
      {"s", {Arg::Number}},
      {"i", {Arg::Text}},
      {"n", {Arg::Text}},
      {"o", {Arg::Text}},
      {"r", {Arg::Text}},
      {"p", {Arg::Text}},
      {"k", {Arg::Text}},
      {"t", {Arg::Text}},
      {"_", {Arg::Node, Arg::Node}},
      {"^", {Arg::Node, Arg::Node}},
      {"^_", {Arg::Node, Arg::Node, Arg::Node}},
      {"L", {Arg::Text, Arg::NodeOrNull, Arg::NodeOrNull}},
      {"f", {Arg::Node, Arg::Node}},
      {"d", {Arg::Text, Arg::Node, Arg::Text}},
      {"q", {Arg::Node}},
      {"a", {Arg::Text, Arg::Node}},
  };
  return forms;
}

const TagForm* find_form(std::string_view tag) {
  for (const TagForm& f : tag_forms())
    if (f.tag == tag) return &f;
  return nullptr;
}

bool arg_fits(Arg kind, const JsonValue& v) {
  switch (kind) {
    case Arg::Text: return v.is_string();
    case Arg::Node: return v.is_array();
    case Arg::NodeOrNull: return v.is_array() || v.is_null();
    case Arg::Number: return v.is_number();
    case Arg::NodeList: return v.is_array();
  }
  return false;
}

// "m" takes one to four texts.
bool text_list_fits(const JsonValue::Array& items) {
  if (items.size() < 2 || items.size() > 5) return false;
  for (size_t i = 1; i < items.size(); ++i)
    if (!items[i].is_string()) return false;
  return true;
}

struct Pending {
  const JsonValue* node;
  int depth;
};

// Checks one node's own shape and pushes its child nodes (last first, so
// they are visited in order).
std::optional<std::string> check_one(const Pending& p, std::vector<Pending>& stack) {
  const JsonValue& v = *p.node;
  if (!v.is_array() || v.items().empty() || !v.items()[0].is_string()) return std::string("node");
  if (p.depth > kMathMaxDepth) return std::string("depth");
  const JsonValue::Array& items = v.items();
  const std::string& tag = items[0].text();
  if (tag == "m") {
    if (!text_list_fits(items)) return tag + ": arguments";
    return std::nullopt;
  }
  const TagForm* form = find_form(tag);
  if (!form) return "tag: " + tag;
  bool fits = items.size() == form->args.size() + 1;
  for (size_t i = 0; fits && i < form->args.size(); ++i) fits = arg_fits(form->args[i], items[i + 1]);
  if (!fits) return tag == "s" ? math_space_error() : tag + ": arguments";
  for (size_t i = form->args.size(); i-- > 0;) {
    const JsonValue& arg = items[i + 1];
    if (form->args[i] == Arg::NodeList) {
      for (size_t k = arg.items().size(); k-- > 0;) stack.push_back({&arg.items()[k], p.depth + 1});
    } else if ((form->args[i] == Arg::Node || form->args[i] == Arg::NodeOrNull) && arg.is_array()) {
      stack.push_back({&arg, p.depth + 1});
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> math_to_text(const JsonValue& node) {
  std::vector<Pending> stack{{&node, 1}};
  while (!stack.empty()) {
    Pending p = stack.back();
    stack.pop_back();
    if (auto fault = check_one(p, stack)) return fault;
  }
  return std::nullopt;
}

std::string math_space_error() { return "s: em"; }

JsonValue math_group_node(const std::vector<JsonValue>& nodes) {
  return JsonValue::array({JsonValue::string("g"), JsonValue::array(JsonValue::Array(nodes))});
}

}  // namespace ko::desktop
