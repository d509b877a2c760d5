// Genotypes written as letter pairs, one pair per gene ("AaBb": two genes,
// case marking the allele): recognising genotype inputs, the three
// genotypes of a gene, and a genotype with one gene replaced.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "figures/context.h"

namespace ko::figures {

struct GenotypeInput {
  std::string name;
  std::string text;  // trimmed
  std::vector<std::pair<char, char>> genes;  // 1 to 8, as typed
};

// The genes of a text of 2 to 16 ASCII letters (an even number, surrounding
// white space trimmed) whose consecutive pairs hold one letter twice in any
// case; nothing otherwise.
std::optional<std::vector<std::pair<char, char>>> figures_genotype_genes(std::string_view text);

// The request's "text" inputs whose texts are genotypes, in request order.
std::vector<GenotypeInput> figures_genotype_inputs(const FigureContext& c);

// "AA", the heterozygote ("Aa", or "aA" as typed), "aa".
std::vector<std::string> figures_gene_variants(char a, char b);

// The genes written one after another, gene `index` replaced by `genotype`.
std::string figures_replace_gene(const std::vector<std::pair<char, char>>& genes, size_t index,
                                 std::string_view genotype);

// The lower-case first letter of each gene, as one text.
std::string figures_gene_letters(const std::vector<std::pair<char, char>>& genes);

}  // namespace ko::figures
