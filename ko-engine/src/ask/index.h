// The search index of a model pack: each capability with weighted sets of
// the content words of its texts, the sorted vocabulary with a term weight
// per word, the content words of each name, the documented questions, the
// input symbols and the procedures grouped by the types and kinds of their
// inputs. Built once per pack, then only read, by any number of threads.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ask/documented.h"
#include "engine/pack.h"

namespace ko {

// Content words under one weight. Words are positions in the index's
// vocabulary, ascending (so in byte order of the words), without repeats.
struct WeightedWords {
  float weight = 0;
  std::vector<uint32_t> words;

  bool contains(uint32_t word) const;
};

struct IndexEntry {
  std::string key;
  std::string name;
  std::string topic;  // "_" read as " "; "other" (procedure) or "formulas" when empty
  std::vector<WeightedWords> word_sets;  // 7 for a procedure, 6 for a formula capability
  std::vector<std::string> texts;        // where a search snippet is taken from, in order
  std::string summary;                   // the snippet when no text shows a matched word
  std::string kind;                      // "procedure" or "formula"
};

// The distinct content words of an entry's name (vocabulary positions,
// ascending) and the sum of their term weights.
struct NameWords {
  std::vector<uint32_t> words;
  float weight = 0;
};

// (type, kind) of inputs, sorted by type then kind.
using InputSignature = std::vector<std::pair<std::string, std::string>>;

struct AskIndex {
  std::vector<IndexEntry> entries;  // formula capabilities, then procedures, in pack order
  std::vector<std::string> vocabulary;  // sorted by bytes
  std::vector<DocumentedQuestion> documented;
  std::vector<NameWords> name_words;  // one per entry
  std::vector<float> term_weights;    // one per vocabulary word: ln(1 + N / df)
  std::set<std::string> symbols;      // input symbols, lower-cased
  std::map<InputSignature, std::vector<std::string>> signatures;

  // The word's position in the vocabulary.
  std::optional<uint32_t> word_id(std::string_view word) const;
  // The term weight of a word; 0 when it is not in the vocabulary.
  float term_weight(std::string_view word) const;
};

using AskIndexHandle = std::shared_ptr<const AskIndex>;

// The index of `pack`, from the process-wide cache or newly built. Never fails.
AskIndexHandle ask_index(const ModelPack& pack);
// Builds the index of `pack` (ask_index caches what this gives).
AskIndex ask_build_index(const ModelPack& pack);
// SipHash-1-3 (keys 0) of the pack's model and version texts, its number of
// forms, and the keys, names and counts of templates and inputs of its
// capabilities: cheap enough to key the cache on every lookup.
uint64_t ask_pack_fingerprint(const ModelPack& pack);

// The (type, kind) pairs of `inputs` (of the required ones when
// `required_only`), an empty type read as "number", sorted stably.
InputSignature ask_input_signature(const std::vector<InputSpec>& inputs, bool required_only);

}  // namespace ko
