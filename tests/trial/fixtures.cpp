#include "fixtures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>

namespace verdane::trialtest {

namespace {

std::string values(const std::vector<int>& v) {
  std::string s;
  for (int x : v) s += std::to_string(x) + ",";
  return s + "\n";
}

}  // namespace

std::vector<Factor> random_factors(const TrialFixture& t) {
  std::vector<Factor> f;
  auto add = [&](const std::string& name, int levels, auto level) {
    Factor factor{name, levels, {}};
    for (const Plot& p : t.plots) factor.level_of.push_back(level(p));
    f.push_back(std::move(factor));
  };
  const int G = t.G, Y = t.Y, L = t.L, J = t.J;
  const bool treat = J > 0;
  if (!t.fixed_genotype) {
    add("G", G, [](const Plot& p) { return p.g; });
    if (treat) {
      add("T", J, [](const Plot& p) { return p.t; });
      add("GT", G * J, [J](const Plot& p) { return (p.g - 1) * J + p.t; });
    }
  }
  auto gtl = [&] { add("GTL", G * J * L, [J, L](const Plot& p) { return ((p.g - 1) * J + p.t - 1) * L + p.l; }); };
  auto gty = [&] { add("GTY", G * J * Y, [J, Y](const Plot& p) { return ((p.g - 1) * J + p.t - 1) * Y + p.y; }); };
  if (Y == 1) {
    add("L", L, [](const Plot& p) { return p.l; });
    add("GL", G * L, [L](const Plot& p) { return (p.g - 1) * L + p.l; });
    if (treat) add("TL", J * L, [L](const Plot& p) { return (p.t - 1) * L + p.l; });
    if (treat && t.block_factor) gtl();
  } else if (L == 1) {
    add("Y", Y, [](const Plot& p) { return p.y; });
    add("GY", G * Y, [Y](const Plot& p) { return (p.g - 1) * Y + p.y; });
    if (treat) add("TY", J * Y, [Y](const Plot& p) { return (p.t - 1) * Y + p.y; });
    if (treat && t.block_factor) gty();
  } else {
    add("Y", Y, [](const Plot& p) { return p.y; });
    add("L", L, [](const Plot& p) { return p.l; });
    add("YL", Y * L, [L](const Plot& p) { return (p.y - 1) * L + p.l; });
    add("GY", G * Y, [Y](const Plot& p) { return (p.g - 1) * Y + p.y; });
    add("GL", G * L, [L](const Plot& p) { return (p.g - 1) * L + p.l; });
    if (treat) {
      add("TY", J * Y, [Y](const Plot& p) { return (p.t - 1) * Y + p.y; });
      add("TL", J * L, [L](const Plot& p) { return (p.t - 1) * L + p.l; });
    }
    if (treat || t.block_factor) add("GYL", G * Y * L, [Y, L](const Plot& p) { return ((p.g - 1) * Y + p.y - 1) * L + p.l; });
    if (treat) {
      add("TYL", J * Y * L, [Y, L](const Plot& p) { return ((p.t - 1) * Y + p.y - 1) * L + p.l; });
      gty();
      gtl();
    }
  }
  if (t.block_factor)
    add("B", Y * L * t.blocks, [L, &t](const Plot& p) { return ((p.y - 1) * L + p.l - 1) * t.blocks + p.b; });
  return f;
}

// The fixed levels: the mean; or the varieties (plain model); or varieties, treatments and their
// combinations (treatment model).
std::vector<std::vector<int>> fixed_levels(const TrialFixture& t) {
  const int N = static_cast<int>(t.plots.size());
  if (!t.fixed_genotype) {
    std::vector<int> all;
    for (int o = 1; o <= N; ++o) all.push_back(o);
    return {all};
  }
  const int J = std::max(t.J, 1);
  std::vector<std::vector<int>> fixed(static_cast<std::size_t>(t.J > 0 ? t.G + t.J + t.G * t.J : t.G));
  for (int o = 1; o <= N; ++o) {
    const Plot& p = t.plots[static_cast<std::size_t>(o) - 1];
    fixed[static_cast<std::size_t>(p.g - 1)].push_back(o);
    if (t.J > 0) {
      fixed[static_cast<std::size_t>(t.G + p.t - 1)].push_back(o);
      fixed[static_cast<std::size_t>(t.G + t.J + (p.g - 1) * J + p.t - 1)].push_back(o);
    }
  }
  return fixed;
}

std::string design_text(const TrialFixture& t) {
  const int N = static_cast<int>(t.plots.size());
  const std::vector<Factor> f = random_factors(t);
  const int R = static_cast<int>(f.size());
  int C = 0, M = 0;
  for (const Factor& x : f) C += x.levels, M = std::max(M, x.levels);
  const std::vector<std::vector<int>> fixed = fixed_levels(t);
  const int E = static_cast<int>(fixed.size());
  const bool treat = t.J > 0;
  std::string s = values({treat ? 5 : 4, static_cast<int>(t.trait_names.size())});
  s += values({N, E, R, C, M, R + 1, treat ? 2 : 1, t.block_factor ? 1 : 0});
  for (int e = 1; e <= E; ++e) s += values({e, static_cast<int>(fixed[e - 1].size())});
  std::vector<int> priors;
  for (const Factor& x : f) priors.push_back(x.levels), priors.push_back(1);
  priors.push_back(1);
  s += values(priors);
  std::vector<int> counts;
  for (int e = 1; e <= E; ++e) counts.push_back(e), counts.push_back(static_cast<int>(fixed[e - 1].size()));
  s += values(counts);
  std::vector<std::vector<std::vector<int>>> columns;
  std::vector<int> column_counts;
  for (const Factor& x : f) {
    std::vector<std::vector<int>> c(static_cast<std::size_t>(x.levels));
    for (int o = 1; o <= N; ++o) c[static_cast<std::size_t>(x.level_of[o - 1] - 1)].push_back(o);
    for (const auto& obs : c) column_counts.push_back(static_cast<int>(obs.size()));
    columns.push_back(std::move(c));
  }
  s += values(column_counts);
  for (const auto& obs : fixed) s += values(obs);
  for (const auto& c : columns)
    for (const auto& obs : c) {
      for (int o : obs) s += std::to_string(o) + ",1,";
      s += "\n";
    }
  s += treat ? values({t.G, t.J, t.Y, t.L}) : values({t.G, t.Y, t.L});
  auto pairs = [&](int a_levels, int b_levels) {
    std::vector<int> v{a_levels * b_levels};
    for (int a = 1; a <= a_levels; ++a)
      for (int b = 1; b <= b_levels; ++b) v.push_back(a), v.push_back(b);
    s += values(v);
  };
  auto triples = [&](int a_levels, int b_levels, int c_levels) {
    std::vector<int> v{a_levels * b_levels * c_levels};
    for (int a = 1; a <= a_levels; ++a)
      for (int b = 1; b <= b_levels; ++b)
        for (int c = 1; c <= c_levels; ++c) v.push_back(a), v.push_back(b), v.push_back(c);
    s += values(v);
  };
  if (treat && E == 1) pairs(t.G, t.J);
  if (t.Y > 1) {
    if (t.L > 1) pairs(t.Y, t.L);
    pairs(t.G, t.Y);
    if (treat) pairs(t.J, t.Y);
  }
  if (t.L > 1) {
    pairs(t.G, t.L);
    if (treat) pairs(t.J, t.L);
  }
  if (t.Y > 1 && t.L > 1) {
    triples(t.G, t.Y, t.L);
    if (treat) {
      triples(t.J, t.Y, t.L);
      triples(t.G, t.J, t.Y);
      triples(t.G, t.J, t.L);
    }
  }
  return s;
}

std::string fixed_design_text(const TrialFixture& t) {
  const int N = static_cast<int>(t.plots.size());
  const std::vector<Factor> f = random_factors(t);  // t.fixed_genotype: no G factor
  const int R = static_cast<int>(f.size());
  int C = 0, M = 0;
  for (const Factor& x : f) C += x.levels, M = std::max(M, x.levels);
  const std::vector<std::vector<int>> fixed = fixed_levels(t);
  const int K = static_cast<int>(fixed.size());
  const bool treat = t.J > 0;
  std::string s = values({static_cast<int>(t.trait_names.size()), treat ? 3 : 1, t.Y, t.L});
  s += values({N, K, R, C, M, R + 1, treat ? 2 : 1, t.block_factor ? 1 : 0});
  std::vector<int> skipped;
  for (int k = 1; k <= K; ++k) skipped.push_back(k);
  s += values(skipped);
  std::vector<int> years;
  for (int y = 1; y <= t.Y; ++y) years.push_back(y);
  s += values(years);
  s += treat ? values({t.G, t.J, t.G * t.J}) : values({t.G});
  std::vector<int> priors;
  for (const Factor& x : f) priors.push_back(x.levels), priors.push_back(1);
  s += values(priors);
  s += values({1});
  std::vector<int> counts;
  for (const auto& obs : fixed) counts.push_back(static_cast<int>(obs.size()));
  s += values(counts);
  std::vector<std::vector<int>> columns;
  counts.clear();
  for (const Factor& x : f) {
    std::vector<std::vector<int>> c(static_cast<std::size_t>(x.levels));
    for (int o = 1; o <= N; ++o) c[static_cast<std::size_t>(x.level_of[o - 1] - 1)].push_back(o);
    for (auto& obs : c) counts.push_back(static_cast<int>(obs.size())), columns.push_back(std::move(obs));
  }
  s += values(counts);
  for (const auto& obs : fixed) s += values(obs);
  for (const auto& obs : columns) s += values(obs);
  std::vector<int> variety;
  for (const Plot& p : t.plots) variety.push_back(p.g);
  s += values(variety);
  return s;
}

std::string trait_file_bytes(const TrialFixture& t) {
  std::string bytes;
  for (std::size_t k = 0; k < t.trait_names.size(); ++k) {
    std::vector<float> v(t.plots.size() + 1, 0.0f);
    for (std::size_t o = 0; o < t.plots.size(); ++o) v[o + 1] = static_cast<float>(t.plots[o].traits[k]);
    bytes.append(reinterpret_cast<const char*>(v.data()), v.size() * sizeof(float));
  }
  return bytes;
}

std::string data_text(const TrialFixture& t) {
  std::string s = t.J > 0 ? "Variety Year Location Treatment Block" : "Year Location Block Variety";
  for (const std::string& name : t.trait_names) s += " " + name;
  s += "\n";
  char buffer[64];
  for (const Plot& p : t.plots) {
    if (t.J > 0)
      s += std::to_string(p.g) + " " + std::to_string(p.y) + " " + std::to_string(p.l) + " " + std::to_string(p.t) + " " +
           std::to_string(p.b);
    else
      s += std::to_string(p.y) + " " + std::to_string(p.l) + " " + std::to_string(p.b) + " " + std::to_string(p.g);
    for (double v : p.traits) {
      std::snprintf(buffer, sizeof buffer, " %.*f", t.decimals, v);
      s += buffer;
    }
    s += "\n";
  }
  return s;
}

TrialFixture simulated_trial(int G, int Y, int L, int blocks, bool block_factor, bool fixed_genotype, int traits,
                             unsigned seed, int treatments) {
  TrialFixture t;
  t.J = treatments;
  t.G = G, t.Y = Y, t.L = L, t.blocks = blocks, t.block_factor = block_factor, t.fixed_genotype = fixed_genotype;
  for (int i = 1; i <= traits; ++i) t.trait_names.push_back("Trait" + std::to_string(i));
  for (int y = 1; y <= Y; ++y)
    for (int l = 1; l <= L; ++l)
      for (int b = 1; b <= blocks; ++b)
        for (int g = 1; g <= G; ++g)
          for (int j = 1; j <= std::max(treatments, 1); ++j) t.plots.push_back(Plot{g, y, l, b, j, {}});
  std::mt19937 rng(seed);
  std::normal_distribution<double> z(0.0, 1.0);
  const std::vector<Factor> f = random_factors(t);
  for (int k = 0; k < traits; ++k) {
    std::vector<std::vector<double>> effects;
    for (std::size_t i = 0; i < f.size(); ++i) {
      std::vector<double> e(static_cast<std::size_t>(f[i].levels));
      const double sd = 1.0 + static_cast<double>((i + k) % 3);
      for (double& x : e) x = sd * z(rng);
      effects.push_back(std::move(e));
    }
    for (std::size_t o = 0; o < t.plots.size(); ++o) {
      double v = 50.0 + 2.0 * t.plots[o].g + 1.5 * (t.plots[o].t - 1) + z(rng);
      for (std::size_t i = 0; i < f.size(); ++i) v += effects[i][static_cast<std::size_t>(f[i].level_of[o] - 1)];
      // Four decimals, as the data file holds them, so that the data and trait files carry the
      // same values and the dense checks see what the programs read.
      t.plots[o].traits.push_back(std::round(v * 1e4) / 1e4);
    }
  }
  return t;
}

}  // namespace verdane::trialtest
