#include "analyses/diallel/frame.h"

#include <algorithm>
#include <initializer_list>
#include <iostream>
#include <mutex>

#include "analyses/common/data_files.h"
#include "analyses/common/handover.h"
#include "analyses/common/texts.h"
#include "mixedmodel/fatal.h"
#include "analyses/common/texts.h"
#include "analyses/diallel/texts.h"
#include "mixedmodel/fatal.h"
#include "platform/console.h"
#include "platform/fail.h"
#include "platform/paths.h"

namespace verdane::diallel {

namespace {

const AnalysisProgram programs[] = {
    {"fit_var_diallel_raw", AnalysisKind::variance, Sampling::blocks, ".VAR", true, true, false, true, false,
     &texts::banner_var, &analysis::texts::jackknife_block, &analysis::texts::count_block_var, &analysis::texts::total_size, false,
     false, false},
    {"fit_var_diallel_cell", AnalysisKind::variance, Sampling::cells, ".VAR", true, true, true, true, false,
     &texts::banner_var, &texts::jackknife_cell_groups, &analysis::texts::count_block_var, nullptr, false, false, false},
    {"fit_het_diallel_raw", AnalysisKind::heterosis, Sampling::blocks, ".PRE", false, false, true, false, true,
     &texts::banner_var, &analysis::texts::jackknife_block, &analysis::texts::count_block_var, &analysis::texts::total_size, true,
     false, true},
    {"fit_het_diallel_cell", AnalysisKind::heterosis, Sampling::cells, ".PRE", false, false, true, false, true,
     &texts::banner_var, &texts::jackknife_cell_het, &analysis::texts::count_block_var, &analysis::texts::total_size,
     true, false, true},
    {"fit_cov_diallel_raw", AnalysisKind::covariance, Sampling::blocks, ".COV", false, false, false, false, false,
     &texts::banner_var, &analysis::texts::jackknife_block, &analysis::texts::count_block_var,
     &texts::total_size_cov_raw, true, false, false},
    {"fit_cov_diallel_cell", AnalysisKind::covariance, Sampling::cells, ".COV", false, false, false, false, false,
     &texts::banner_cov_cell, &analysis::texts::jackknife_cell_cov, &analysis::texts::count_block_cov, &analysis::texts::total_size,
     true, true, true},
    // The contribution program on conditional data of the final kind (analyses/conditional).
    {"contrib_diallel", AnalysisKind::contribution, Sampling::cells, "C.VAR", true, true, true, true, false,
     &texts::banner_contrib, &texts::jackknife_cell_groups, &analysis::texts::count_block_var, &analysis::texts::total_size,
     false, false, false},
};

}  // namespace

// Every file a program of the family writes or rewrites: its report, the design and trait files
// beside the data, the hand-over and work files of the chains with their identifications, and the
// singular-value log.
std::vector<std::string> own_files(const DiallelRun& run) {
  std::vector<std::string> files = {run.report_path, run.design_path, run.trait_path, fixed_path("c:\\latent.VDN")};
  for (const char* name : {"MATRIX.UQ2", "MATRIX.UQ3", "MATRIX.UQ4", "MATRIX.UQ5", "MATRIX.VAR", "MATVQX.var",
                           "MATRIX.pre", "MATRIX.DAT", "MATRIX.COV"}) {
    files.emplace_back(name);
    files.push_back(analysis::identity_path(name));
  }
  return files;
}

const AnalysisProgram& diallel_program(std::string_view name) {
  for (const AnalysisProgram& p : programs)
    if (p.name == name) return p;
  fail("unknown diallel program " + std::string(name));
}

int LevelLists::parent_index(int code) const {
  const auto at = std::lower_bound(parent_codes.begin(), parent_codes.end(), code);
  return at != parent_codes.end() && *at == code ? static_cast<int>(at - parent_codes.begin()) + 1 : 0;
}

int LevelLists::parent_code(int j, int parents) const {
  if (static_cast<int>(parent_codes.size()) != parents || j < 1 || j > parents) return j;
  return parent_codes[static_cast<std::size_t>(j) - 1];
}


void LevelLists::name_parents() {
  parent_codes.clear();
  for (const auto& [female, male] : dominance) {
    parent_codes.push_back(female);
    parent_codes.push_back(male);
  }
  std::sort(parent_codes.begin(), parent_codes.end());
  parent_codes.erase(std::unique(parent_codes.begin(), parent_codes.end()), parent_codes.end());
}

LevelLists parse_level_lists(const DesignFile& file) {
  LevelLists lists;
  if (file.list_lines.empty()) return lists;
  const std::vector<int> dom = list_integers(file.list_lines[0]);
  for (std::size_t i = 0; i + 1 < dom.size(); i += 2) lists.dominance.emplace_back(dom[i], dom[i + 1]);
  lists.name_parents();
  lists.environment_codes = listed_environment_codes(file);
  const std::size_t rest = file.list_lines.size() - 1;
  // The sex-linked layouts (six design columns) and the A model write only the triples; the
  // others the triples, then the pairs.
  const bool triples_only = file.design_columns == 6 || file.model_code < 4;
  const std::size_t triple_lines = triples_only ? rest : (rest + 1) / 2;
  for (std::size_t l = 1; l <= rest; ++l) {
    const std::vector<int> v = list_integers(file.list_lines[l]);
    if (l <= triple_lines) {
      for (std::size_t i = 0; i + 2 < v.size(); i += 3) lists.environment_dominance.push_back({v[i], v[i + 1], v[i + 2]});
    } else {
      for (std::size_t i = 0; i + 1 < v.size(); i += 2) lists.environment_additive.emplace_back(v[i], v[i + 1]);
    }
  }
  return lists;
}

namespace {

// The components of each heritability, found by their labels (the kinds the label rules gave
// them), so that a model without one of the kinds adds nothing in its place. N adds the additive
// component (the genotype component of the genotype layouts) and, where the model has one, the
// component of one level per parent that joins it: the additive x additive component (AD+AA), the
// maternal component (ADM, ADMP) or the cytoplasm, not in the sex-linked layouts. B adds the dominance component to N; NE and BE
// add the same kinds' interactions with environments. The A model has no dominance component: its
// B is its N, and its BE its NE.
void assign_heritability_components(DiallelLayout& l) {
  using namespace texts;
  auto find = [&](std::initializer_list<const Text*> kinds) {
    for (int i = 1; i <= l.m; ++i)
      for (const Text* kind : kinds)
        if (l.long_label[static_cast<std::size_t>(i)] == kind) return i;
    return 0;
  };
  const int additive = find({&label_additive, &label_genotype_single, &label_genotype});
  const int dominance = find({&label_dominance});
  int joins = 0, joins_env = 0;
  if (additive > 0 && !l.sex_linked && (l.add_add || l.model_code > 4)) {
    struct Joining {
      const Text* kind;
      const Text* by_environment;
      bool per_parent;  // joins only with one level per parent
    };
    const Joining joining[] = {{&label_add_add, &label_aa_env, false},
                               {&label_maternal, &label_mat_env, true},
                               {&label_maternal_blank, &label_mat_env, true},
                               {&label_cytoplasm, &label_cyt_env, true}};
    for (int i = 1; i <= l.m && joins == 0; ++i)
      for (const Joining& j : joining)
        if (l.long_label[static_cast<std::size_t>(i)] == j.kind &&
            (!j.per_parent || l.level(i) == l.level(additive))) {
          joins = i;
          joins_env = find({j.by_environment});
          break;
        }
  }
  // In the order the sums are formed: the narrow-sense terms first.
  auto of = [](std::initializer_list<int> components) {
    std::vector<int> list;
    for (int i : components)
      if (i > 0) list.push_back(i);
    return list;
  };
  l.heritability = {};
  l.heritability[0] = of({additive, joins});
  l.heritability[1] = of({additive, joins, dominance});
  if (l.env_interaction) {
    const int additive_env = find({&label_add_env, &label_genotype_env});
    const int dominance_env = find({&label_dom_env});
    l.heritability[2] = of({additive_env, joins_env});
    l.heritability[3] = of({additive_env, joins_env, dominance_env});
  }
}

}  // namespace

DiallelLayout assign_diallel_labels(const DesignFile& file) {
  DiallelLayout l;
  l.N = file.records;
  l.E = file.environments;
  l.R = file.components;
  l.C = file.columns;
  l.m = l.R + 1;
  l.B = file.block_flag;
  l.model_code = file.model_code;
  l.L.assign(1, 0);
  l.colEnd.assign(1, 0);
  for (int f = 1; f <= l.R; ++f) {
    l.L.push_back(file.levels[static_cast<std::size_t>(f - 1)]);
    l.colEnd.push_back(l.colEnd.back() + l.L.back());
  }
  l.blocks.assign(1, 0);
  l.blocks.insert(l.blocks.end(), file.blocks.begin(), file.blocks.end());
  l.env_records.assign(1, 0);
  l.env_records.insert(l.env_records.end(), file.environment_records.begin(), file.environment_records.end());

  const int R = l.R, B = l.B, RB = l.R - l.B, code = l.model_code;
  auto L = [&](int f) { return l.level(f); };
  // Environment interactions: several environments, or the random-environment layouts, which
  // write one environment and have at least 7 components (one environment without them has at
  // most 6: the sex-linked model with the maternal split and a block). The A-model layouts
  // (codes below 4: A, then A x E, then the random environment) have one genetic component.
  const bool additive_model = code < 4;
  if (additive_model)
    l.env_interaction = l.E != 1 || RB >= 3;
  else
    l.env_interaction = l.E != 1 || R > 6;
  l.h = RB / 2 + 1;
  // Coefficients of component f's columns.
  auto entries_of = [&](int f, auto&& visit) {
    if (f < 1 || f > R) return;
    for (int k = l.colEnd[static_cast<std::size_t>(f - 1)]; k < l.colEnd[static_cast<std::size_t>(f)]; ++k)
      for (std::int64_t e = file.column_start[static_cast<std::size_t>(k)];
           e < file.column_start[static_cast<std::size_t>(k) + 1]; ++e)
        visit(file.entry_record[static_cast<std::size_t>(e)], file.entry_value[static_cast<std::size_t>(e)], e ==
              file.column_start[static_cast<std::size_t>(k)]);
  };
  double first_obs_sum = 0.0;
  entries_of(1, [&](int record, float value, bool first) {
    if (first && record == 1) first_obs_sum += value;
  });
  l.triploid = first_obs_sum >= 3.0;
  // The sex-linked layouts are the model-code-6 designs of the animal generators, whose records
  // carry the sex column. Their level counts cannot tell them: dropping leaves the sex-linked
  // component with fewer than twice the additive levels when some parents are never mothers
  // (dams and sires apart), and a maternal and paternal design may have twice as many maternal
  // levels as parents by coincidence.
  l.sex_linked = code == 6 && file.design_columns == 6 && R >= 3;
  // The maternal split is the layout of five genetic components (A, D, L, Am, Dm), the Sex model
  // has four (A, D, L, M); the maternal dominance levels need not be as many as the dominance
  // levels (dropping leaves out what no record reaches).
  const int genetic_components = l.env_interaction ? RB / 2 : RB;
  l.maternal_split = l.sex_linked && R >= 5 && genetic_components == 5;
  int above_one = 0;
  entries_of(3, [&](int, float value, bool) {
    if (value > 1.0f) ++above_one;
  });
  // Component 3 is the additive x additive component only in the AD+AA layout (model code 5
  // with dominance-like levels whose coefficients are products of additive ones).
  l.add_add = code == 5 && R >= 3 && L(2) == L(3) && RB >= 3 && above_one > 1;
  if (l.sex_linked && l.env_interaction) l.sex_env = l.h + 2;
  l.dominance_env = l.sex_linked && l.env_interaction ? l.h + 1 : code;

  const int m = l.m;
  l.c.assign(static_cast<std::size_t>(m) + 1, 1.0f);
  l.c[0] = 0.0f;
  l.c[1] = 2.0f;
  if (l.triploid) {
    l.c[1] = 4.5f;
    if (m > 2) l.c[2] = 3.0f;
  }
  if (l.add_add) l.c[3] = 4.0f;
  auto set_c = [&](int i, float v) {
    if (i >= 1 && i <= m) l.c[static_cast<std::size_t>(i)] = v;
  };
  if (l.env_interaction) {
    set_c(l.h, 2.0f);
    if (l.triploid) {
      set_c(l.h, 4.5f);
      set_c(l.h + 1, 3.0f);
    }
    if (l.add_add) set_c(l.h + 2, 4.0f);
  }
  if (B == 1) set_c(R, 0.0f);
  if (!l.env_interaction && RB == 1) set_c(1, 1.0f);
  if (l.env_interaction && R - 1 - B == 2 && !additive_model) {
    set_c(1, 1.0f);
    set_c(2, 1.0f);
  }

  l.long_label.assign(static_cast<std::size_t>(m) + 1, nullptr);
  l.short_label.assign(static_cast<std::size_t>(m) + 1, std::string());
  auto label = [&](int i, const Text& text, const char* short_label) {
    if (i < 1 || i > m) return;
    l.long_label[static_cast<std::size_t>(i)] = &text;
    l.short_label[static_cast<std::size_t>(i)] = short_label;
  };
  using namespace texts;
  label(1, label_additive, "A");
  if (additive_model) {
    if (l.env_interaction) label(2, label_add_env, "AE");
  } else {
    label(2, label_dominance, "D");
  }
  if (l.add_add) {
    label(3, label_add_add, "AA");
    if (l.env_interaction) {
      label(4, label_add_env, "AE");
      label(5, label_dom_env, "DE");
      label(6, label_aa_env, "AAE");
    }
  } else if (!additive_model) {
    if (code > 4 && l.sex_linked) {
      label(3, label_sex_linked, "L");
      if (l.maternal_split) {
        label(4, label_maternal_additive, "Am");
        label(5, label_maternal_dominance, "Dm");
      } else {
        label(4, label_maternal, "M");
      }
    } else if (code == 7) {
      label(3, label_cytoplasm, "C");
      label(4, label_maternal, "M");
    } else if (code == 6) {
      label(3, label_maternal_blank, "M");
      label(4, label_paternal, "P");
    } else if (code == 5) {
      label(3, label_maternal, "M");
    }
    if (l.env_interaction) {
      if (code == 4) {
        label(3, label_add_env, "AE");
        label(4, label_dom_env, "DE");
      } else if (code == 7) {
        label(5, label_add_env, "AE");
        label(6, label_dom_env, "DE");
        label(7, label_cyt_env, "CE");
        label(8, label_mat_env, "ME");
      } else if (l.sex_linked) {
        // A, D, L, M (or Am, Dm), then each of them by environment in the same order.
        label(l.h, label_add_env, "AE");
        label(l.h + 1, label_dom_env, "DE");
        label(l.h + 2, label_sex_env, "LE");
        if (l.maternal_split) {
          label(l.h + 3, label_mat_add_env, "AmE");
          label(l.h + 4, label_mat_dom_env, "DmE");
        } else {
          label(l.h + 3, label_mat_env, "ME");
        }
      } else if (code == 6) {
        label(5, label_add_env, "AE");
        label(6, label_dom_env, "DE");
        label(7, label_mat_env, "ME");
        label(8, label_pat_env, "PE");
      } else {
        label(4, label_add_env, "AE");
        label(5, label_dom_env, "DE");
        label(6, label_mat_env, "ME");
      }
    }
  }
  label(m, label_residual, "");
  if (B == 1) label(R, label_block, "B");
  if (!l.env_interaction && RB == 1) label(1, label_genotype_single, "G");
  if (l.env_interaction && R - 1 - B == 2 && !additive_model) {
    label(1, label_genotype, "G");
    label(2, label_genotype_env, "GE");
  }
  if (l.E == 1 && l.env_interaction) label(RB, label_env, "Env");
  assign_heritability_components(l);
  return l;
}

DiallelRun start_diallel_run(std::string_view name, int argc, char** argv) {
  DiallelRun run;
  run.program = &diallel_program(name);
  run.profile = &start_program(name, argc, argv);
  run.language = language_from_args(argc, argv);
  run.params = analysis::read_run_parameters(fixed_path("c:\\model1.txt"), run.language);
  run.data_path = run.params.data_path;
  if (!readable(run.data_path)) fail_text(run.language, analysis::texts::cannot_open_data);
  run.design_path = sibling(run.data_path, ".MAT");
  run.trait_path = sibling(run.data_path, ".DAT");
  run.report_path = sibling(run.data_path, run.program->report_extension);
  // Nor may the generator's data file of line 1 be (a conditional chain analyses another file).
  for (const std::string& data : {run.data_path, run.params.source_path})
    if (!data.empty()) analysis::refuse_data_named_like(data, own_files(run), run.language);
  if (!readable(run.design_path)) fail_text(run.language, analysis::texts::cannot_open_design);
  run.file = read_design_file(run.design_path, DesignModels::diallel);
  if (run.file.traits == 0 && !run.program->asks_simulated_traits)
    fail_text(run.language, texts::design_no_traits, run.design_path.c_str());
  load_sparse_design(run.file, run.whole);
  run.take_labels(assign_diallel_labels(run.file));
  run.lists = parse_level_lists(run.file);
  run.T = run.file.traits;
  const ComponentLayout& l = run.layout;
  if (run.program->total_size) {
    const std::string text = format_text(std::string(tr(*run.program->total_size, run.language)).c_str(), l.N, l.E, l.R);
    (run.program->total_size_to_stdout ? std::cout : std::cerr) << text << std::flush;
  }
  analysis::read_data_file(run, run.program->rewrites_trait_file);
  if (run.program->rewrites_trait_file) {
    run.trait_file = analysis::trait_rows_aside(run.trait_path, run.traits);
    // fit_var_diallel_raw ends its console lines on standard error, the cell-mean program on
    // standard output.
    (run.program->sampling == Sampling::blocks ? std::cerr : std::cout) << "\n\n" << std::flush;
  } else {
    std::cout << "\n\n" << std::flush;
  }
  return run;
}

void ask_simulation_traits(DiallelRun& run, const Text& prompt) {
  if (run.T != 0) return;
  const int T = ask_int(run.tr(prompt));
  run.T = T < 0 ? 0 : T;
  run.trait_names.clear();
  for (int t = 1; t <= run.T; ++t) run.trait_names.push_back("Y" + std::to_string(t));
}

float float_sum(const std::vector<float>& y, int N) {
  float sum = 0.0f;
  for (int i = 1; i <= N; ++i) sum += y[static_cast<std::size_t>(i)];
  return sum;
}

int cell_sample_count(const DiallelRun& run) {
  const int N = run.layout.N, J = run.params.jackknife_number;
  if (J < 1) fail_text(run.language, analysis::texts::jackknife_number_bad, run.params.path.c_str(), J);
  const int g = analysis::cell_group_count(N, J);
  if (g < 1) fail_text(run.language, texts::too_few_samples, run.design_path.c_str(), N, J);
  return g;
}

CellRuns::CellRuns(const DiallelRun& run) : run_(run) {
  model_ = std::make_unique<ColumnModel>(analysis::column_model(run.whole));
  whole_ = std::make_unique<CrossProducts>(*model_);
  traits_ = run.values;
}

void CellRuns::for_each(int g, const std::function<void(int r, const MinqueSetup& setup)>& body) const {
  std::mutex progress;
  int finished = 0;
  analysis::for_each_run_setup(*whole_, minque1_priors(*model_),
                               analysis::cell_group_runs(run_.params.jackknife_number, g),
                               [&](int r, const MinqueSetup& setup) {
                                 body(r, setup);
                                 if (r == 0) return;
                                 std::lock_guard<std::mutex> lock(progress);
                                 analysis::jackknife_progress(run_.language, ++finished, g);
                               });
}

std::vector<double> phenotype_weights(const ComponentLayout& l) {
  return std::vector<double>(l.c.begin(), l.c.end());
}

analysis::Confounding diallel_confounding(const ComponentLayout& l, const MinqueSetup& whole) {
  return analysis::find_confounding(whole, phenotype_weights(l));
}

std::vector<float> float_record(const std::vector<double>& values) {
  std::vector<float> record(values.begin(), values.end());
  if (!record.empty()) record[0] = 0.0f;
  return record;
}

}  // namespace verdane::diallel
