# Times REML fits with lme4 on a diallel data file (columns Env Female Male Generation Block and
# the traits, as diallel_bench writes ad.txt), for one trait:
#   simple: y ~ Env + (1|Female) + (1|Male) + (1|Cross) + (1|Env:Cross) + (1|Env:Block), with Cross
#           the ordered pair Female:Male;
#   ad:     the additive-dominance model with environment interactions that gen_add_dom_env and
#           fit_var_diallel_raw fit: Env fixed; random A (each record has its female's and its
#           male's parent effect, a self twice), D (one level per unordered pair, selfs included),
#           A x E (the same per environment), D x E, Env:Block, residual.
# Multi-membership terms are built the usual way with lme4's modular functions: lFormula, then the
# rows of Zt for A and A x E replaced by Z_female + Z_male, then the REML fit of
# ../common/lme4_timing.R (mkLmerDevfun, optimizeLmer, mkMerMod). Both models go through that path.
# Nine fits per model: the whole data, then 8 jackknife samples, each leaving out one block of one
# environment, in the order of the chain's samples (environment 1 blocks 1..B, then environment 2),
# the first 8 of the 2 B.
#
# Usage: Rscript lme4_fits.R DATA TRAIT [MODELS] [FITS]   (MODELS: simple,ad; FITS: 1 to 9)
suppressPackageStartupMessages(library(lme4))
here <- dirname(sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE)[1]))
source(file.path(here, "..", "common", "lme4_timing.R"))

args <- commandArgs(trailingOnly = TRUE)
if (length(args) < 2) stop("usage: Rscript lme4_fits.R DATA TRAIT [simple,ad] [fits]")
models <- if (length(args) >= 3) strsplit(args[3], ",")[[1]] else c("simple", "ad")
fits <- if (length(args) >= 4) as.integer(args[4]) else 9L

raw <- read.table(args[1], header = TRUE)
if (!args[2] %in% names(raw)) stop("no trait ", args[2], " in ", args[1])
blocks <- unique(raw[c("Env", "Block")])  # the chain's sample order: file order of (Env, Block)
cat(sprintf("data %s: N = %d records, %d parents, %d environments, %d blocks; trait %s\n", args[1], nrow(raw),
            length(unique(c(raw$Female, raw$Male))), length(unique(raw$Env)), nrow(blocks), args[2]))

# The model frame of one data set; the keys of the multi-membership terms for the female and male.
frame <- function(r) {
  lo <- pmin(r$Female, r$Male)
  hi <- pmax(r$Female, r$Male)
  data.frame(y = r[[args[2]]], Env = factor(r$Env), Female = factor(r$Female), Male = factor(r$Male),
             Cross = factor(paste(r$Female, r$Male, sep = ":")), Block = factor(r$Block),
             A = factor(r$Female), AE = factor(paste(r$Env, r$Female, sep = ":")),
             D = factor(paste(lo, hi, sep = ":")), DE = factor(paste(r$Env, lo, hi, sep = ":")),
             A_male = as.character(r$Male), AE_male = paste(r$Env, r$Male, sep = ":"))
}

formulas <- list(
  simple = y ~ Env + (1 | Female) + (1 | Male) + (1 | Cross) + (1 | Env:Cross) + (1 | Env:Block),
  ad = y ~ Env + (1 | A) + (1 | D) + (1 | AE) + (1 | DE) + (1 | Env:Block))

# Z_female + Z_male for the rows of term (1 | name).
add_male <- function(lf, d, name) {
  term <- paste("1 |", name)
  z <- lf$reTrms$Ztlist[[term]]
  male <- factor(d[[paste0(name, "_male")]], levels = rownames(z))
  if (anyNA(male)) stop("a male parent of term ", name, " is not among the female parents")
  lf$reTrms$Ztlist[[term]] <- z + fac2sparse(male, drop.unused.levels = FALSE)
  lf
}

fit <- function(model, d) {
  lf <- lFormula(formulas[[model]], data = d, REML = TRUE)
  if (model == "ad") {
    lf <- add_male(add_male(lf, d, "A"), d, "AE")
    lf$reTrms$Zt <- do.call(rbind, lf$reTrms$Ztlist)
  }
  fit_reml(lf)
}

# The chain's report prints the additive components as 2 sigma^2 (V_A, V_AE).
time_fits(raw, fits, models, frame, fit, list(simple = character(), ad = c("A", "AE")))
