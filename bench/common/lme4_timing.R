# What the lme4 scripts of the benches (diallel/lme4_fits.R, animal/lme4_fits.R) share: a REML fit
# through lme4's modular functions from an lFormula result whose random-effect terms a script may
# have changed, and the timing of the nine fits per model (the whole data, then jackknife samples
# that each leave out one block of one environment, in the order of the chain's samples:
# environment 1 blocks 1..B, then environment 2), with the whole-data components printed.

# mkLmerDevfun, optimizeLmer (nloptwrap) and mkMerMod: lmer() without its convergence check (a
# numerical Hessian after the optimum). The fixed part must be Env, as in the chains.
fit_reml <- function(lf) {
  if (!identical(colnames(lf$X), c("(Intercept)", "Env2"))) stop("fixed part is not Env: ", colnames(lf$X))
  devfun <- do.call(mkLmerDevfun, lf)
  opt <- optimizeLmer(devfun, optimizer = lmerControl()$optimizer)
  mkMerMod(environment(devfun), opt, lf$reTrms, fr = lf$fr)
}

# raw: the data file's records; fits: fits per model (1 to 1 + the blocks); frame(records): the
# model frame of a data set; fit(model, frame): the fitted model; doubled: the terms that the
# chain's report prints as 2 sigma^2 (the additive ones).
time_fits <- function(raw, fits, models, frame, fit, doubled) {
  blocks <- unique(raw[c("Env", "Block")])  # the chain's sample order: file order of (Env, Block)
  samples <- c(list(NULL), lapply(seq_len(min(fits, 1 + nrow(blocks)) - 1), function(i) blocks[i, ]))
  for (model in models) {
    whole <- NULL
    times <- sapply(samples, function(s) {
      r <- if (is.null(s)) raw else raw[!(raw$Env == s$Env & raw$Block == s$Block), ]
      d <- frame(r)
      t <- system.time(m <- fit(model, d))
      if (is.null(s)) whole <<- m
      c(wall = t[["elapsed"]], cpu = t[["user.self"]] + t[["sys.self"]])
    })
    cat(sprintf("\nmodel %s: %d fits %.2f s wall (%.2f s CPU); whole data %.2f s; per fit %s s\n", model,
                ncol(times), sum(times["wall", ]), sum(times["cpu", ]), times["wall", 1],
                paste(sprintf("%.2f", times["wall", ]), collapse = " ")))
    vc <- as.data.frame(VarCorr(whole))
    levels_ <- c(sapply(whole@flist, nlevels)[vc$grp[-nrow(vc)]], NA)
    scale <- ifelse(vc$grp %in% doubled[[model]], 2, 1)
    cat(sprintf("  %-10s %12.6g  levels %-5s as reported: %.6g\n", vc$grp, vc$vcov,
                ifelse(is.na(levels_), "-", levels_), scale * vc$vcov), sep = "")
    cat(sprintf("  N = %d, random columns %d, REML criterion %.4f\n", nobs(whole), nrow(whole@pp$Zt),
                REMLcrit(whole)))
  }
}
