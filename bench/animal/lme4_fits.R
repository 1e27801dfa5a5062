# Times REML fits with lme4 on an animal data file (columns Env Dam Sire Generation Block Sex and
# the traits, as animal_bench writes animal.txt; generation code 1, the offspring of each mating),
# for one trait:
#   siredam: y ~ Env + (1|Sire) + (1|Dam) + (1|Sire:Dam) + (1|Env:Block), the sire-dam model;
#   sex:     the Sex model that gen_sexlinked and fit_var_diallel_raw fit: Env fixed; random A (each
#            record has its dam's and its sire's parent effect), D (one level per mating pair), S
#            (sex-linked: a sex-1 record has its dam's sex-1 level, a sex-2 record half of its dam's
#            and half of its sire's sex-2 level), M (the dam's maternal effect), their interactions
#            with the environment AE, DE, SE, ME, Env:Block, residual.
# Multi-membership terms (A, S, AE, SE) are built with lme4's modular functions: lFormula, then the
# random-effect terms again from the frame with every level of the term kept (a sire is never a
# dam, so its levels occur only as a second membership), their rows of Zt replaced by the sum of
# both memberships, then the REML fit of ../common/lme4_timing.R (mkLmerDevfun, optimizeLmer,
# mkMerMod). Nine fits per model: the whole data, then 8 jackknife samples, each leaving out one
# block of one environment, in the order of the chain's samples.
#
# Usage: Rscript lme4_fits.R DATA TRAIT [MODELS] [FITS]   (MODELS: siredam,sex; FITS: 1 to 9)
suppressPackageStartupMessages(library(lme4))
here <- dirname(sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE)[1]))
source(file.path(here, "..", "common", "lme4_timing.R"))

args <- commandArgs(trailingOnly = TRUE)
if (length(args) < 2) stop("usage: Rscript lme4_fits.R DATA TRAIT [siredam,sex] [fits]")
models <- if (length(args) >= 3) strsplit(args[3], ",")[[1]] else c("siredam", "sex")
fits <- if (length(args) >= 4) as.integer(args[4]) else 9L

raw <- read.table(args[1], header = TRUE)
if (!args[2] %in% names(raw)) stop("no trait ", args[2], " in ", args[1])
if (any(raw$Generation != 1)) stop("the Sex model terms here are those of generation code 1 only")
blocks <- unique(raw[c("Env", "Block")])
cat(sprintf("data %s: N = %d records, %d dams, %d sires, %d environments, %d blocks; trait %s\n", args[1],
            nrow(raw), length(unique(raw$Dam)), length(unique(raw$Sire)), length(unique(raw$Env)), nrow(blocks),
            args[2]))

# Per term of the Sex model with two memberships: the first and second key of each record and
# their weights (a second weight of 0: none).
memberships <- function(r) {
  d <- r$Dam
  s <- r$Sire
  e <- r$Env
  sex1 <- r$Sex == 1
  s_first <- ifelse(sex1, paste("1", d, sep = ":"), paste("2", d, sep = ":"))
  s_second <- paste("2", s, sep = ":")
  list(A = list(first = as.character(d), second = as.character(s), w1 = 1, w2 = 1),
       AE = list(first = paste(e, d, sep = ":"), second = paste(e, s, sep = ":"), w1 = 1, w2 = 1),
       S = list(first = s_first, second = s_second, w1 = ifelse(sex1, 1, 0.5), w2 = ifelse(sex1, 0, 0.5)),
       SE = list(first = paste(e, s_first, sep = ":"), second = paste(e, s_second, sep = ":"),
                 w1 = ifelse(sex1, 1, 0.5), w2 = ifelse(sex1, 0, 0.5)))
}

frame <- function(r) {
  mm <- memberships(r)
  d <- data.frame(y = r[[args[2]]], Env = factor(r$Env), Sire = factor(r$Sire), Dam = factor(r$Dam),
                  Block = factor(r$Block), D = factor(paste(r$Dam, r$Sire, sep = ":")),
                  M = factor(r$Dam), DE = factor(paste(r$Env, r$Dam, r$Sire, sep = ":")),
                  ME = factor(paste(r$Env, r$Dam, sep = ":")))
  for (name in names(mm)) d[[name]] <- factor(mm[[name]]$first)
  attr(d, "memberships") <- mm
  d
}

formulas <- list(
  siredam = y ~ Env + (1 | Sire) + (1 | Dam) + (1 | Sire:Dam) + (1 | Env:Block),
  sex = y ~ Env + (1 | A) + (1 | D) + (1 | S) + (1 | M) + (1 | AE) + (1 | DE) + (1 | SE) + (1 | ME) + (1 | Env:Block))

fit <- function(model, d) {
  lf <- lFormula(formulas[[model]], data = d, REML = TRUE)
  if (model == "sex") {
    mm <- attr(d, "memberships")
    for (name in names(mm)) {
      m <- mm[[name]]
      lf$fr[[name]] <- factor(m$first, levels = sort(unique(c(m$first, m$second[rep_len(m$w2, length(m$first)) != 0]))))
    }
    lf$reTrms <- mkReTrms(findbars(formulas[[model]]), lf$fr, drop.unused.levels = FALSE)
    for (name in names(mm)) {
      m <- mm[[name]]
      term <- paste("1 |", name)
      lv <- levels(lf$fr[[name]])
      n <- length(m$first)
      two <- rep_len(m$w2, n) != 0
      z <- Matrix::sparseMatrix(i = c(match(m$first, lv), match(m$second[two], lv)), j = c(seq_len(n), which(two)),
                                x = c(rep_len(m$w1, n), rep_len(m$w2, n)[two]), dims = c(length(lv), n),
                                dimnames = list(lv, NULL))
      if (!identical(dim(z), dim(lf$reTrms$Ztlist[[term]]))) stop("term ", name, ": Zt has another shape")
      lf$reTrms$Ztlist[[term]] <- as(z, "dgCMatrix")
    }
    lf$reTrms$Zt <- do.call(rbind, lf$reTrms$Ztlist)
  }
  fit_reml(lf)
}

# The chain's report prints the additive components as 2 sigma^2 (V_A, V_AE).
time_fits(raw, fits, models, frame, fit, list(siredam = character(), sex = c("A", "AE")))
