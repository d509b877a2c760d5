// Genotype texts (see genotype_text.h).
#include "figures/genotype_text.h"

#include "engine/text.h"
#include "figures/svg/text.h"

namespace ko::figures {

std::optional<std::vector<std::pair<char, char>>> figures_genotype_genes(std::string_view text) {
  std::string_view t = trim_white_space(text);
  if (t.size() < 2 || t.size() > 16 || t.size() % 2 != 0) return std::nullopt;
  std::vector<std::pair<char, char>> genes;
  for (size_t i = 0; i < t.size(); i += 2) {
    char a = t[i], b = t[i + 1];
    if (!is_ascii_letter(a) || !is_ascii_letter(b) || ascii_lower(a) != ascii_lower(b)) return std::nullopt;
    genes.emplace_back(a, b);
  }
  return genes;
}

std::vector<GenotypeInput> figures_genotype_inputs(const FigureContext& c) {
  std::vector<GenotypeInput> out;
  for (auto& [name, text] : figures_text_inputs(c))
    if (auto genes = figures_genotype_genes(text))
      out.push_back(GenotypeInput{std::move(name), std::string(trim_white_space(text)), std::move(*genes)});
  return out;
}

std::vector<std::string> figures_gene_variants(char a, char b) {
  char u = ascii_upper(a), l = ascii_lower(a);
  std::string het = a != b ? std::string{a, b} : std::string{u, l};
  return {std::string{u, u}, het, std::string{l, l}};
}

std::string figures_replace_gene(const std::vector<std::pair<char, char>>& genes, size_t index,
                                 std::string_view genotype) {
  std::string out;
  for (size_t i = 0; i < genes.size(); ++i) {
    if (i == index)
      out += genotype;
    else
      out += std::string{genes[i].first, genes[i].second};
  }
  return out;
}

std::string figures_gene_letters(const std::vector<std::pair<char, char>>& genes) {
  std::string out;
  for (const auto& g : genes) out += ascii_lower(g.first);
  return out;
}

}  // namespace ko::figures
