#!/usr/bin/env python3
"""Fuzzing of every program group (agronomy, animal, seed, trial, QTL, cluster, germplasm, linkage,
microarray, the conditional and contribution chains) and of verdane-run itself under the sanitizer
build. Not part of CI.

    python3 tests/fuzz/fuzz_second_half.py --bin build-test/bin --runs 3000 -j 2
    python3 tests/fuzz/fuzz_second_half.py --groups seed,trial ...   # only the scenarios of these groups
    python3 tests/fuzz/fuzz_second_half.py --chain-share 0 --files-share 0 --case-share 0.5 --scale-share 0.5
                                                  # only the case-variant names and the scaled traits
    python3 tests/fuzz/fuzz_second_half.py --chain-share 0 --files-share 0 --case-share 0 --scale-share 0 \
        --layout-share 0.5 --names-share 0.5      # only the header layouts and the data-file names
    python3 tests/fuzz/fuzz_second_half.py --groups qtl,trial,seed --chain-share 0 --files-share 0 --case-share 0 \
        --scale-share 0 --layout-share 0 --names-share 0 --reading-share 1   # only the files as others write them

1. Capture: every scenario below is run once through verdane-run with a --bin-dir of wrappers that
   keep, per program of the chain, the working directory as the program found it, its arguments
   and its standard input.
2. Fuzz: a captured step is copied to a fresh directory, one to three mutations are applied (data,
   parameter, design, trait and hand-over files, console answers, the data file renamed after an
   output, an output blocked by a directory, a file removed, the language switched), and the program
   is run alone. Every so often verdane-run itself runs a whole group on a mutated data file, with
   its options mutated now and then (a value replaced, an option dropped or added), and every so
   often on files laid out to trap it (run_files): a data or contrast file that is a result under
   another name (a symbolic link to it or to its folder, a hard link), one that is no regular file
   (a named pipe, a link to /dev/zero, a folder), a result's place taken by a folder, a pipe or a
   link to a folder, earlier results that are links to files outside the data's folder.
3. Checks: no crash (exit status 0 or 1), no sanitizer report, no run beyond 60 s (a chain of
   verdane-run: 300 s), the data and parameter files (and, for analysis programs, the design)
   byte-identical, no nan or inf in a result after exit 0, and after exit 1 no result of the
   program's own (nor its identification "<result>.id") and no temporary left behind; verdane-run
   leaves no private working directory (its TMPDIR is the run's own). On the trap layouts: no
   file behind an input or outside the data's folder changed, and a run that ends with status 1 left
   the data's folder as it was (every name, link, folder and file, by content and inode); a run
   that ends with 0 left no temporary "<result>.part<pid>" or "<result>.old<pid>".
4. Case-variant names (run_case): the data file beside the user's own files named like its results
   but for letter case (data.txt beside DATA.var, Data.Cov), or a second data file named like the
   first but for case run after it (TRIAL.txt after trial.txt): every file of the user and of the
   first data set stays as it was (content and inode), and the results of a run that ends with 0
   are named from its data file's stem as it is spelled.
5. Scaled traits (run_scaled): one trait of the example times 1e-6, 1e-15 or 1e15, or plus 1e5,
   written in plain decimals; besides the checks of 3, every significance mark ("***", "NS", "not
   testable", "not available") of the reports must equal that of the unscaled run, line by line
   (for the shift only on the variance, covariance and correlation lines). These are reported as
   "scale" findings: the analyses' own handling of scale, not a fault of the runner.
6. Header layouts (run_layout): a design column of the example dropped (from the header and every
   record), two columns swapped (one of them a design column), or the design columns given the
   user's own names in their places; the traits now and then made whole numbers. A header that names
   a design column in another column's place, or fewer columns than the design columns and a trait,
   must be refused (status 1, the message naming the header and "verdane-run GROUP --help", the
   folder as it was); the user's own names must run.
7. Data-file names (run_names): blanks and tabs in the name (also leading and trailing), names of
   200 to 255 characters, the name of a result but for letter case (x.vdn, x.CGB) and exactly
   (x.VDN): every name that is no result's must run with its results named from its stem, a long
   one may be refused only up front naming the limit ("is too long"), the summary's own name must be
   refused; the data file stays as it was.

8. Reading (run_reading): the example as other software writes it. (a) The QTL example with its
   design columns under the user's own names (Trial Plot RIL_no, Chinese names, numbers, single
   letters, Years/Sites...), with and without --environment-effect/--block-effect: a run that ends
   with 0 where the options given agree with the file must give the .Pre of the example (its line
   count), and a refusal must name the options; (b) a UTF-8 byte-order mark; (c) design codes
   written with a leading zero beside the same code without (01 beside 1); (d) the line ends "\\n",
   "\\r\\n", "\\r" alone or mixed (with or without a mark). (b)-(d) must end as the plain example does,
   with the same numbers in every text result.
   (e) The example less its header line (its name codes written as numbers, with or without a mark):
   refused in every group before any program runs, naming the file and line 1.

Each finding is kept with its reproducer (the mutated directory before the run, the command and
both streams) under --out; `--replay N` reruns run N of a seed.
"""

import argparse
import decimal
import hashlib
import os
import random
import re
import shutil
import stat
import struct
import subprocess
import sys
import tempfile
import threading
import time
from concurrent.futures import ThreadPoolExecutor

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
EXAMPLES = os.path.join(ROOT, "examples")

# (name, example file, verdane-run arguments before the data file)
SCENARIOS = [
    ("seed-raw", "seed.txt", ["seed", "--model", "GoCGm2n", "--var", "yes", "--het", "yes", "--cov", "yes",
                              "--jackknife-kind", "block", "--block-effect", "yes"]),
    ("seed-raw-gogecgm", "seed.txt", ["seed", "--model", "GoGeCGm", "--var", "yes", "--cov", "yes",
                                      "--jackknife-kind", "block", "--block-effect", "yes"]),
    ("seed-cell", "seed.txt", ["seed", "--model", "GoGeCGm", "--var", "yes", "--cov", "yes",
                               "--jackknife-kind", "cell", "--jackknife-number", "9"]),
    ("seed-gocgm", "seed.txt", ["seed", "--model", "GoCGm2n", "--var", "yes", "--cov", "yes",
                                "--jackknife-number", "9"]),
    ("seed-step", "seed.txt", ["seed", "--model", "GoGe", "--condition", "yes", "--condition-kind", "step",
                               "--step", "1", "--jackknife-number", "9"]),
    ("seed-final", "seed.txt", ["seed", "--model", "GoGe", "--condition", "yes", "--condition-kind", "final",
                                "--jackknife-number", "9"]),
    ("seed-contrib", "seed.txt", ["seed", "--model", "GoGe", "--condition", "contribution",
                                  "--condition-kind", "final", "--jackknife-number", "9"]),
    ("seed-agro", "seedagro.txt", ["seed", "--model", "GoCGm2n", "--seed-traits", "2", "--jackknife-number", "3"]),
    ("trial-treat", "trial.txt", ["trial", "--model", "Treat", "--singular", "yes", "--multiple", "yes",
                                  "--contrasts", "1", "--contrast", "1,-1,0,0", "--ck-transform", "yes"]),
    ("trial-treatr", "trial.txt", ["trial", "--model", "TreatR", "--var", "yes", "--cov", "yes",
                                   "--jackknife-number", "2"]),
    ("trial-treatr-fixed", "trial.txt", ["trial", "--model", "TreatR", "--genotype", "fixed", "--var", "yes",
                                         "--cov", "yes", "--jackknife-number", "2"]),
    ("cluster-variety", "cluster.txt", ["cluster", "--group", "variety"]),
    ("cluster-year", "cluster.txt", ["cluster", "--group", "year"]),
    ("cluster-location", "cluster.txt", ["cluster", "--group", "location", "--data-status", "balanced"]),
    ("qtl-ratios-step", "qtl.txt", ["qtl", "--ge-var", "yes", "--cond-step", "yes", "--step", "1"]),
    ("qtl-final", "qtl.txt", ["qtl", "--cond-final", "yes"]),
    ("diallel-step", "diallel.txt", ["agronomy", "--model", "AD", "--condition", "yes", "--condition-kind", "step",
                                     "--jackknife-number", "9"]),
    ("diallel-contrib", "diallel.txt", ["agronomy", "--model", "ADM", "--condition", "contribution",
                                        "--condition-kind", "final"]),
    ("diallel-final", "diallel.txt", ["agronomy", "--model", "AD", "--condition", "yes", "--condition-kind", "final",
                                      "--language", "chinese"]),
    ("seed-contrib-codes", "seed.txt", ["seed", "--model", "GoCGm2n", "--condition", "contribution",
                                        "--condition-kind", "final", "--contribution-contrast", "1,-1,0"]),
    ("agro-ad-block", "diallel.txt", ["agronomy", "--model", "AD", "--var", "yes", "--het", "yes", "--cov", "yes",
                                      "--jackknife-kind", "block", "--block-effect", "yes"]),
    ("agro-adm-cell", "diallel.txt", ["agronomy", "--model", "ADM", "--var", "yes", "--cov", "yes",
                                      "--jackknife-kind", "cell", "--jackknife-number", "9"]),
    ("agro-adaa", "diallel.txt", ["agronomy", "--model", "AD+AA", "--var", "yes", "--het", "yes",
                                  "--jackknife-kind", "cell", "--prediction", "LUP"]),
    ("agro-a-random", "diallel.txt", ["agronomy", "--model", "A", "--environment", "random", "--var", "yes",
                                      "--cov", "yes", "--jackknife-kind", "cell"]),
    ("agro-admp", "diallel.txt", ["agronomy", "--model", "ADMP", "--var", "yes", "--jackknife-kind", "cell",
                                  "--language", "chinese"]),
    ("agro-ead", "diallel.txt", ["agronomy", "--model", "E-AD", "--var", "yes", "--jackknife-kind", "cell"]),
    ("animal-sex", "animal.txt", ["animal", "--model", "SEX", "--var", "yes", "--cov", "yes",
                                  "--jackknife-kind", "cell"]),
    ("animal-sexm-random", "animal.txt", ["animal", "--model", "SEXM", "--environment", "random", "--var", "yes",
                                          "--jackknife-kind", "block", "--block-effect", "yes"]),
    ("animal-step", "animal.txt", ["animal", "--model", "SEX", "--condition", "yes", "--condition-kind", "step"]),
    ("germplasm", "germplasm.txt", ["germplasm"]),
    ("germplasm-mahalanobis", "germplasm.txt", ["germplasm", "--distance", "mahalanobis", "--sampling", "deviation",
                                                "--language", "chinese"]),
    ("linkage", "linkage.txt", ["linkage"]),
    ("linkage-distance", "linkage.txt", ["linkage", "--criterion", "distance", "--distance", "0.3"]),
    ("microarray", "microarray.txt", ["microarray"]),
    ("microarray-replication", "microarray.txt", ["microarray", "--jackknife-kind", "replication"]),
]

# Options added now and then to a verdane-run chain (with a value from SPECIAL_TOKENS or these).
RUNNER_OPTIONS = ["--model", "--var", "--het", "--cov", "--language", "--condition", "--condition-kind",
                  "--jackknife-kind", "--jackknife-number", "--block-effect", "--prediction", "--step",
                  "--environment", "--contribution-contrast", "--weights", "--contrast", "--seed-traits",
                  "--maternal-cov", "--group", "--data-status", "--genotype", "--proportion", "--distance",
                  "--criterion", "--population", "--method", "--replication", "--factors", "--dye-swap"]
RUNNER_VALUES = ["yes", "no", "chinese", "english", "step", "final", "contribution", "cell", "block", "1,-1",
                 "1,-1,0,0,0,0,0,0,0", "0.5,0.5", "1e308,-1e308", "1,,2", "nan,1", "random", "fixed", "AD",
                 "GoGe", "Treat", "TreatR", "SEXM", "0.05", "2000000000"]

# Console answers of the programs that ask (contrast coefficients, weights); verdane-run hands its
# own standard input on, so a chain gets them one after another.
ANSWERS = {
    "contrib_seed": "1\n-1\n0\n0\n0\n0\n",
    "contrib_diallel": "1\n-1\n0\n0\n0\n0\n",
    "trial_single": "1\n-1\n0\n0\n",
    "trial_weighted": "1\n1\n1\n-1\n0\n0\n",
}

# Extensions of the results beside the data file, and the programs' fixed-name work files.
RESULT_EXTENSIONS = [".VAR", ".PRE", ".COV", ".COS", ".COF", ".VRR", ".VFR", ".CRR", ".CFR", ".CLU", ".Pre",
                     ".DAT", ".MAT", ".QTL", ".VDN"]
WORK_FILES = ["MATRIX.UQ2", "MATRIX.UQ3", "MATRIX.UQ4", "MATRIX.UQ5", "MATRIX.VAR", "MATVQX.var", "MATRIX.pre",
              "MATRIX.COV", "MATRIX.cov", "matrix.uq3", "matrix.uq4", "MATJACR.XKZ", "MATVAR.con", "MATPRE.CON"]
BINARY_NAMES = re.compile(r"(\.DAT|\.dat|MATRIX\.(UQ\d|VAR|pre|COV|cov)|MATVQX\.(var|pre|uq\d)|matrix\.uq\d|"
                          r"MATVAR\.con|MATPRE\.CON|MATAGR\.uq\d|MATJACR\.XKZ)$")
TEXT_RESULT = re.compile(r"\.(VAR|PRE|COV|COS|COF|VRR|VFR|CRR|CFR|CLU|Pre|VDN)$")
NAN_INF = re.compile(rb"(?<![A-Za-z])[-+]?(nan|inf)(inity)?(?![A-Za-z])", re.IGNORECASE)
SANITIZER = re.compile(r"(AddressSanitizer|LeakSanitizer|UndefinedBehaviorSanitizer|runtime error:)")
GENERATORS = re.compile(r"^gen_")

SPECIAL_TOKENS = ["0", "-1", "1", "2", "9", "10", "11", "51", "255", "2147483647", "-2147483648", "4294967296",
                  "99999999", "1e20", "-1e20", "3.4e38", "-3.4e38", "1e39", "nan", "inf", "-inf", "1e-45", "1.5",
                  ".", "", "abc", "0x10", "-0", "1,2", "\t"]
SPECIAL_FLOATS = [float("nan"), float("inf"), float("-inf"), 1e20, -1e20, 3.4e38, -3.4e38, 1e-40, 0.0, -1.0,
                  1e10, 65536.0]


def sha(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        h.update(f.read())
    return h.hexdigest()


def snapshot(d):
    out = {}
    for base, _, files in os.walk(d):
        for name in files:
            p = os.path.join(base, name)
            out[os.path.relpath(p, d)] = sha(p)
    return out


# ---- capture

WRAPPER = """#!/bin/sh
n=$(ls "$FUZZ_CAPTURE" | wc -l)
d="$FUZZ_CAPTURE/$(printf %03d $n)-{name}"
mkdir -p "$d/before"
cp -a . "$d/before/"
pwd > "$d/pwd"
printf '%s\\n' "$@" > "$d/args"
a="$FUZZ_ANSWERS/{name}"
[ -f "$a" ] || a=/dev/null
cp "$a" "$d/stdin"
exec "{real}" "$@" < "$a"
"""


def capture(bin_dir, work):
    wrap = os.path.join(work, "wrap")
    os.makedirs(wrap, exist_ok=True)
    for name in os.listdir(bin_dir):
        real = os.path.join(bin_dir, name)
        if name == "verdane-run" or not os.access(real, os.X_OK) or os.path.isdir(real):
            continue
        with open(os.path.join(wrap, name), "w") as f:
            f.write(WRAPPER.format(name=name, real=real))
        os.chmod(os.path.join(wrap, name), 0o755)
    answers = os.path.join(work, "answers")
    os.makedirs(answers, exist_ok=True)
    for name, text in ANSWERS.items():
        with open(os.path.join(answers, name), "w") as f:
            f.write(text)
    steps = []
    for scenario, example, args in SCENARIOS:
        cap = os.path.join(work, "capture", scenario)
        data_dir = os.path.join(work, "data", scenario)
        os.makedirs(cap)
        os.makedirs(data_dir)
        shutil.copy(os.path.join(EXAMPLES, example), data_dir)
        env = dict(os.environ, FUZZ_CAPTURE=cap, FUZZ_ANSWERS=answers)
        r = subprocess.run([os.path.join(bin_dir, "verdane-run")] + args +
                           ["--bin-dir", wrap, os.path.join(data_dir, example)],
                           capture_output=True, text=True, env=env, timeout=900, stdin=subprocess.DEVNULL)
        found = sorted(os.listdir(cap))
        print(f"capture {scenario}: exit {r.returncode}, programs {[x.split('-', 1)[1] for x in found]}",
              flush=True)
        if r.returncode != 0:
            print(r.stdout[-2000:], r.stderr[-2000:], flush=True)
        for step in found:
            d = os.path.join(cap, step)
            with open(os.path.join(d, "pwd")) as f:
                pwd = f.read().strip()
            with open(os.path.join(d, "args")) as f:
                argv = [a for a in f.read().split("\n") if a]
            with open(os.path.join(d, "stdin"), "rb") as f:
                stdin = f.read()
            steps.append({"scenario": scenario, "program": step.split("-", 1)[1], "dir": os.path.join(d, "before"),
                          "pwd": pwd, "args": argv, "stdin": stdin})
        steps_dirs = {"scenario": scenario, "example": example, "args": args}
        SCENARIO_DATA.append(steps_dirs)
    return steps


SCENARIO_DATA = []


# ---- mutations

def parameter_paths(d):
    """The data paths named in the parameter file (lines that are existing files of d)."""
    p = os.path.join(d, "model1.txt")
    if not os.path.exists(p):
        return []
    with open(p, errors="replace") as f:
        lines = [x.strip() for x in f.read().splitlines()]
    return [x for x in lines if x.startswith(d) and os.path.isfile(x)]


def files_of(d, pattern):
    out = []
    for base, _, files in os.walk(d):
        for name in files:
            if re.search(pattern, name):
                out.append(os.path.join(base, name))
    return out


def mutate_text(rng, path):
    with open(path, "rb") as f:
        text = f.read().decode("latin-1")
    lines = text.split("\n")
    kind = rng.choice(["token", "token", "token", "line-delete", "line-dup", "truncate", "junk", "crlf",
                       "token-delete", "swap"])
    if kind.startswith("token") and text.strip():
        spans = [m.span() for m in re.finditer(r"[^\s,;]+", text)]
        if spans:
            a, b = rng.choice(spans)
            text = text[:a] + ("" if kind == "token-delete" else rng.choice(SPECIAL_TOKENS)) + text[b:]
    elif kind == "line-delete" and len(lines) > 1:
        del lines[rng.randrange(len(lines))]
        text = "\n".join(lines)
    elif kind == "line-dup" and lines:
        i = rng.randrange(len(lines))
        lines.insert(i, lines[i])
        text = "\n".join(lines)
    elif kind == "swap" and len(lines) > 2:
        i, j = rng.randrange(len(lines)), rng.randrange(len(lines))
        lines[i], lines[j] = lines[j], lines[i]
        text = "\n".join(lines)
    elif kind == "truncate":
        text = text[:rng.randrange(len(text) + 1)]
    elif kind == "junk":
        i = rng.randrange(len(text) + 1)
        text = text[:i] + rng.choice(["\x00", "\xff\xfe", " 1e38 ", "\n\n", ",,,", " -5 ", "\t\t"]) + text[i:]
    elif kind == "crlf":
        text = text.replace("\n", "\r\n")
    with open(path, "wb") as f:
        f.write(text.encode("latin-1"))
    return f"text {kind} {os.path.basename(path)}"


def mutate_binary(rng, path):
    with open(path, "rb") as f:
        data = bytearray(f.read())
    kind = rng.choice(["poke", "poke", "poke", "poke-many", "truncate", "extend", "zero", "bytes"])
    n = len(data) // 4
    if kind in ("poke", "poke-many") and n:
        for _ in range(1 if kind == "poke" else rng.randint(2, 20)):
            i = rng.randrange(n)
            data[4 * i:4 * i + 4] = struct.pack("<f", rng.choice(SPECIAL_FLOATS))
    elif kind == "truncate":
        data = data[:rng.randrange(len(data) + 1)]
    elif kind == "extend":
        data += bytes(rng.choice([1, 4, 64]))
    elif kind == "zero":
        data = bytearray(len(data))
    elif kind == "bytes" and data:
        for _ in range(rng.randint(1, 8)):
            data[rng.randrange(len(data))] = rng.randrange(256)
    with open(path, "wb") as f:
        f.write(data)
    return f"binary {kind} {os.path.basename(path)}"


def rename_data_as_output(rng, d):
    """The data file renamed after one of the files the programs write (the parameter file follows)."""
    paths = parameter_paths(d)
    if not paths:
        return None
    data = rng.choice(paths)
    stem = data[:data.rfind(".")] if "." in os.path.basename(data) else data
    target = rng.choice([stem + e for e in RESULT_EXTENSIONS] + [os.path.join(d, w) for w in WORK_FILES])
    if target == data or os.path.isdir(target):
        return None
    if os.path.exists(target):
        os.remove(target)
    os.rename(data, target)
    p = os.path.join(d, "model1.txt")
    with open(p) as f:
        text = f.read()
    with open(p, "w") as f:
        f.write(text.replace(data, target))
    return f"data renamed {os.path.basename(data)} -> {os.path.basename(target)}"


def block_output(rng, d):
    """An output name taken by a non-empty directory: the program cannot put its result there."""
    paths = parameter_paths(d)
    if not paths:
        return None
    data = rng.choice(paths)
    stem = data[:data.rfind(".")]
    target = rng.choice([stem + e for e in RESULT_EXTENSIONS if e not in (".MAT", ".QTL")])
    if os.path.isdir(target):
        return None
    if os.path.exists(target):
        os.remove(target)
    os.makedirs(os.path.join(target, "keep"))
    return f"output blocked by a directory {os.path.basename(target)}"


def mutate(rng, d, step):
    done = []
    for _ in range(rng.choice([1, 1, 1, 2, 3])):
        choice = rng.choice(["data", "data", "design", "param", "trait", "trait", "handover", "handover", "stdin",
                             "rename", "block", "remove", "conditional", "language"])
        if choice == "data":
            paths = parameter_paths(d)
            if paths:
                done.append(mutate_text(rng, rng.choice(paths)))
        elif choice == "design":
            fs = files_of(d, r"\.(MAT|QTL)$")
            if fs:
                done.append(mutate_text(rng, rng.choice(fs)))
        elif choice == "conditional":
            fs = files_of(d, r"\.(COS|COF)$")
            if fs:
                done.append(mutate_text(rng, rng.choice(fs)))
        elif choice == "param":
            p = os.path.join(d, "model1.txt")
            if os.path.exists(p):
                # The first line (the data path) is left alone most of the time.
                with open(p) as f:
                    lines = f.read().split("\n")
                if len(lines) > 1 and rng.random() < 0.8:
                    i = rng.randrange(1, len(lines))
                    lines[i] = rng.choice(SPECIAL_TOKENS)
                    with open(p, "w") as f:
                        f.write("\n".join(lines))
                    done.append(f"param line {i + 1}")
                else:
                    done.append(mutate_text(rng, p))
        elif choice == "trait":
            fs = files_of(d, r"\.DAT$")
            if fs:
                done.append(mutate_binary(rng, rng.choice(fs)))
        elif choice == "handover":
            fs = [f for f in files_of(d, r".") if BINARY_NAMES.search(os.path.basename(f)) and not f.endswith(".DAT")]
            ids = files_of(d, r"\.id$")
            if fs and (not ids or rng.random() < 0.85):
                done.append(mutate_binary(rng, rng.choice(fs)))
            elif ids:
                done.append(mutate_text(rng, rng.choice(ids)))
        elif choice == "stdin":
            s = step["stdin"].decode("latin-1")
            spans = [m.span() for m in re.finditer(r"\S+", s)]
            if spans and rng.random() < 0.8:
                a, b = rng.choice(spans)
                s = s[:a] + rng.choice(SPECIAL_TOKENS) + s[b:]
            else:
                s = rng.choice(["", "\n", "y\n", "1e39\n", "-1\n" * 50, "nan\n" * 20, s[:len(s) // 2]])
            step = dict(step, stdin=s.encode("latin-1"))
            done.append("stdin")
        elif choice == "rename":
            m = rename_data_as_output(rng, d)
            if m:
                done.append(m)
        elif choice == "block":
            m = block_output(rng, d)
            if m:
                done.append(m)
        elif choice == "language":
            args = [a for a in step["args"] if a not in ("c", "C")]
            if len(args) == len(step["args"]):
                args.append(rng.choice(["c", "C"]))
            step = dict(step, args=args)
            done.append("language " + ("chinese" if len(args) > len([a for a in args if a not in ("c", "C")])
                                       else "english"))
        elif choice == "remove":
            fs = [f for f in files_of(d, r".") if not f.endswith("model1.txt")]
            if fs:
                f = rng.choice(fs)
                os.remove(f)
                done.append(f"removed {os.path.basename(f)}")
    return done, step


# ---- runs and checks

def sanitizer_env(log_dir):
    return dict(os.environ,
                ASAN_OPTIONS=f"exitcode=86:detect_leaks=1:log_path={log_dir}/asan",
                UBSAN_OPTIONS=f"exitcode=87:print_stacktrace=1:log_path={log_dir}/ubsan")


def protected_files(d, program):
    keep = [os.path.join(d, "model1.txt")] + parameter_paths(d)
    if program.startswith("cdn_"):  # the conditional file it writes is named there too
        keep = [p for p in keep if not re.search(r"\.(COS|COF)$", p)]
    if not GENERATORS.match(program):
        keep += files_of(d, r"\.(MAT|QTL)$")
    return [p for p in keep if os.path.isfile(p)]


def check_run(d, before, protected_hashes, status, out, err, timed_out, log_dir, own_results):
    problems = []
    if timed_out:
        problems.append("hang: no end within the time limit")
    elif status not in (0, 1):
        problems.append(f"crash: exit status {status}")
    logs = os.listdir(log_dir) if os.path.isdir(log_dir) else []
    if logs or SANITIZER.search(err) or SANITIZER.search(out):
        problems.append("sanitizer report")
    for p, h in protected_hashes.items():
        if not os.path.isfile(p) or sha(p) != h:
            problems.append(f"input changed: {os.path.relpath(p, d)}")
    after = snapshot(d)
    changed = [p for p, h in after.items() if before.get(p) != h]
    for rel in changed:
        p = os.path.join(d, rel)
        if ".part" in rel:
            problems.append(f"temporary left: {rel}")
            continue
        if timed_out:
            continue
        if status == 0:
            if TEXT_RESULT.search(rel):
                with open(p, "rb") as f:
                    m = NAN_INF.search(f.read())
                if m:
                    problems.append(f"exit 0 with {m.group(0).decode()} in {rel}")
            elif BINARY_NAMES.search(rel) and os.path.getsize(p) % 4 == 0:
                with open(p, "rb") as f:
                    data = f.read()
                vals = struct.unpack(f"<{len(data) // 4}f", data)
                if any(v != v or v in (float("inf"), float("-inf")) for v in vals):
                    problems.append(f"exit 0 with a non-finite value in {rel}")
        elif status == 1 and own_results(rel):
            # A fixed-name work file counts only when its identification would vouch for it.
            if os.path.basename(rel) in WORK_FILES and not os.path.exists(p + ".id"):
                continue
            problems.append(f"failing run left a result: {rel}")
    if status == 1:
        # An identification that vouches for no file (the failing run removed its result).
        for rel in after:
            if rel.endswith(".id") and rel[:-3] not in after and rel[:-3] in before and own_results(rel[:-3]):
                problems.append(f"failing run left the identification {rel} of a result it removed")
    return problems


def run_step(step, rng, work, index, out_dir, quiet):
    d = os.path.join(work, f"run{index}")
    shutil.copytree(step["dir"], d, symlinks=True)
    # The parameter file names the capture's working directory: point it to this one.
    for p in files_of(d, r"^model1\.txt$"):
        with open(p) as f:
            text = f.read()
        with open(p, "w") as f:
            f.write(text.replace(step["pwd"], d))
    mutations, step_run = mutate(rng, d, step)
    repro = os.path.join(work, f"repro{index}")
    shutil.copytree(d, repro, symlinks=True)
    protected = {p: sha(p) for p in protected_files(d, step["program"])}
    before = snapshot(d)
    log_dir = os.path.join(work, f"san{index}")
    os.makedirs(log_dir)
    start = time.time()
    timed_out = False
    try:
        r = subprocess.run([os.path.join(BIN, step["program"])] + step_run["args"], cwd=d, input=step_run["stdin"],
                           capture_output=True, timeout=60, env=sanitizer_env(log_dir))
        status, out, err = r.returncode, r.stdout.decode("latin-1"), r.stderr.decode("latin-1")
    except subprocess.TimeoutExpired as e:
        status, out, err, timed_out = None, (e.stdout or b"").decode("latin-1"), (e.stderr or b"").decode("latin-1"), True
    seconds = time.time() - start
    program = step["program"]

    def own_results(rel):
        name = os.path.basename(rel)
        return bool(re.search(r"\.(VAR|PRE|COV|COS|COF|VRR|VFR|CRR|CFR|CLU|Pre)(\.id)?$", name))

    problems = check_run(d, before, protected, status, out, err, timed_out, log_dir, own_results)
    keep = None
    if problems:
        keep = os.path.join(out_dir, f"finding-{index}-{program}")
        shutil.copytree(repro, os.path.join(keep, "dir"), symlinks=True)
        with open(os.path.join(keep, "what.txt"), "w") as f:
            f.write(f"program: {program}\nscenario: {step['scenario']}\nmutations: {mutations}\n"
                    f"status: {status}\nseconds: {seconds:.1f}\nproblems: {problems}\n"
                    f"args: {step_run['args']}\n\n--- stdout\n{out[-4000:]}\n--- stderr\n{err[-8000:]}\n")
        with open(os.path.join(keep, "stdin"), "wb") as f:
            f.write(step_run["stdin"])
        for name in os.listdir(log_dir):
            shutil.copy(os.path.join(log_dir, name), keep)
    for x in (d, repro, log_dir):
        shutil.rmtree(x, ignore_errors=True)
    return {"program": program, "status": status, "problems": problems, "mutations": mutations, "keep": keep,
            "seconds": seconds}


def mutate_runner_options(rng, args):
    """A value replaced, an option dropped or one added (the group name stays first)."""
    args = list(args)
    kind = rng.choice(["value", "value", "drop", "add", "add"])
    values = [i for i in range(2, len(args)) if args[i - 1].startswith("--")]
    if kind == "value" and values:
        i = rng.choice(values)
        args[i] = rng.choice(SPECIAL_TOKENS + RUNNER_VALUES)
    elif kind == "drop" and values:
        i = rng.choice(values)
        del args[i - 1:i + 1]
    else:
        args += [rng.choice(RUNNER_OPTIONS), rng.choice(SPECIAL_TOKENS + RUNNER_VALUES)]
    return args, f"options {kind}"


def run_chain(scenario, rng, work, index, out_dir):
    """verdane-run on a mutated copy of the scenario's example (and now and then mutated options)."""
    d = os.path.join(work, f"chain{index}")
    os.makedirs(d)
    tmp = os.path.join(work, f"chaintmp{index}")
    os.makedirs(tmp)
    data = os.path.join(d, scenario["example"])
    shutil.copy(os.path.join(EXAMPLES, scenario["example"]), data)
    mutations = [mutate_text(rng, data) for _ in range(rng.choice([0, 1, 1, 2, 3]))]
    args = scenario["args"]
    if rng.random() < 0.3 or not mutations:
        args, what = mutate_runner_options(rng, args)
        mutations.append(what)
    data_hash = sha(data)
    repro = os.path.join(work, f"chainrepro{index}")
    shutil.copytree(d, repro)
    log_dir = os.path.join(work, f"chainsan{index}")
    os.makedirs(log_dir)
    timed_out = False
    start = time.time()
    try:
        r = subprocess.run([os.path.join(BIN, "verdane-run")] + args + [data], cwd=d,
                           capture_output=True, timeout=300, env=dict(sanitizer_env(log_dir), TMPDIR=tmp),
                           input="".join(ANSWERS.values()).encode())
        status, out, err = r.returncode, r.stdout.decode("latin-1"), r.stderr.decode("latin-1")
    except subprocess.TimeoutExpired as e:
        status, out, err, timed_out = None, (e.stdout or b"").decode("latin-1"), (e.stderr or b"").decode("latin-1"), True
    problems = []
    if timed_out:
        problems.append("hang: verdane-run beyond 300 s")
    elif status not in (0, 1):
        problems.append(f"crash: verdane-run exit status {status}")
    if os.listdir(log_dir) or SANITIZER.search(err) or SANITIZER.search(out):
        problems.append("sanitizer report")
    if sha(data) != data_hash:
        problems.append("input changed: the data file")
    if not timed_out and os.listdir(tmp):
        problems.append(f"private working directory left: {os.listdir(tmp)}")
    for name in os.listdir(d):
        p = os.path.join(d, name)
        if ".part" in name:
            problems.append(f"temporary left: {name}")
        elif status == 0 and TEXT_RESULT.search(name) and os.path.isfile(p):
            with open(p, "rb") as f:
                m = NAN_INF.search(f.read())
            if m:
                problems.append(f"exit 0 with {m.group(0).decode()} in {name}")
    keep = None
    if problems:
        keep = os.path.join(out_dir, f"finding-{index}-verdane-run-{scenario['scenario']}")
        shutil.copytree(repro, os.path.join(keep, "dir"))
        with open(os.path.join(keep, "what.txt"), "w") as f:
            f.write(f"verdane-run {' '.join(args)}\nmutations: {mutations}\nstatus: {status}\n"
                    f"problems: {problems}\n\n--- stdout\n{out[-4000:]}\n--- stderr\n{err[-8000:]}\n")
        for name in os.listdir(log_dir):
            shutil.copy(os.path.join(log_dir, name), keep)
    for x in (d, repro, log_dir, tmp):
        shutil.rmtree(x, ignore_errors=True)
    return {"program": "verdane-run:" + scenario["scenario"], "status": status, "problems": problems,
            "mutations": mutations, "keep": keep, "seconds": time.time() - start}


# ---- file identity: links, files that are no regular files, results that cannot be put in place

DATA_TRAPS = ["data-link-to-result", "data-hardlink-to-result", "data-through-linked-folder", "data-fifo",
              "data-device", "data-folder", "result-blocked", "result-blocked", "result-links-outside"]
CONTRAST_TRAPS = ["contrast-fifo", "contrast-device", "contrast-folder", "contrast-is-result",
                  "contrast-through-linked-folder", "contrast-link-to-summary"]
NOT_REGULAR = ("data-fifo", "data-device", "data-folder", "contrast-fifo", "contrast-device", "contrast-folder")
LEFT_BEHIND = re.compile(r"\.(part|old)\d+(-\d+)?$")


def tree(d):
    """Every entry under d, links not followed: a link's target, a file's content and inode."""
    out = {}
    for base, dirs, files in os.walk(d):
        for name in dirs + files:
            p = os.path.join(base, name)
            st = os.lstat(p)
            rel = os.path.relpath(p, d)
            if stat.S_ISLNK(st.st_mode):
                out[rel] = ("link", os.readlink(p))
            elif stat.S_ISREG(st.st_mode):
                out[rel] = ("file", sha(p), st.st_ino)
            elif stat.S_ISDIR(st.st_mode):
                out[rel] = ("folder",)
            else:
                out[rel] = ("other", stat.S_IFMT(st.st_mode))
    return out


def make_not_regular(kind, path):
    """A named pipe, a link to /dev/zero or a folder at path, as the trap's name ends."""
    if kind.endswith("fifo"):
        os.mkfifo(path)
    elif kind.endswith("device"):
        os.symlink("/dev/zero", path)
    else:
        os.makedirs(os.path.join(path, "kept"))


def lay_trap(rng, kind, base, d, outside, data, stem, args):
    """Lays out the files of one trap; returns the data path to give and the options."""
    results = [os.path.join(d, stem + e) for e in RESULT_EXTENSIONS]
    if kind == "data-link-to-result":
        target = rng.choice(results)
        os.rename(data, target)
        os.symlink(os.path.basename(target) if rng.random() < 0.5 else target, data)
    elif kind == "data-hardlink-to-result":
        os.link(data, rng.choice(results))
    elif kind == "data-through-linked-folder":
        os.symlink(d, os.path.join(base, "link"))
        data = os.path.join(base, "link", os.path.basename(data))
    elif kind in NOT_REGULAR and kind.startswith("data-"):
        data = os.path.join(d, "odd.txt")
        make_not_regular(kind, data)
    elif kind == "result-blocked":
        for p in rng.sample(results, rng.randint(0, 4)):
            with open(p, "w") as f:
                f.write(f"earlier {os.path.basename(p)}\n")
        blocked = rng.choice(results)
        if os.path.exists(blocked):
            os.remove(blocked)
        how = rng.choice(["folder", "fifo", "link-to-folder"])
        if how == "folder":
            os.makedirs(os.path.join(blocked, "kept"))
        elif how == "fifo":
            os.mkfifo(blocked)
        else:
            os.makedirs(os.path.join(outside, "folder"), exist_ok=True)
            os.symlink(os.path.join(outside, "folder"), blocked)
    elif kind == "result-links-outside":
        for p in rng.sample(results, rng.randint(1, 4)):
            keep = os.path.join(outside, "keep-" + os.path.basename(p))
            with open(keep, "w") as f:
                f.write("the user's own file\n")
            if rng.random() < 0.7:
                os.symlink(keep, p)
            else:
                os.link(keep, p)
    else:  # a contrast file given in place of the contrast option
        i = args.index("--contrast")
        row = args[i + 1]
        if kind in NOT_REGULAR:
            path = os.path.join(d, "contrast.txt")
            make_not_regular(kind, path)
        else:
            name = rng.choice([stem + ".VAR", stem + ".var", stem + ".COV", stem + ".VDN", stem + ".cgb"])
            with open(os.path.join(d, name), "w") as f:
                f.write(row + "\n")
            if kind == "contrast-is-result":
                path = os.path.join(d, name)
            elif kind == "contrast-through-linked-folder":
                os.symlink(d, os.path.join(base, "link"))
                path = os.path.join(base, "link", name)
            else:
                path = os.path.join(d, "contrast.txt")
                os.symlink(name, path)
        args = args[:i] + ["--contrast-file", path] + args[i + 2:]
    return data, args


def run_files(scenario, rng, work, index, out_dir):
    """verdane-run on files laid out to trap it: see lay_trap."""
    base = os.path.join(work, f"files{index}")
    d, outside, tmp = (os.path.join(base, x) for x in ("data", "outside", "tmp"))
    for x in (d, outside, tmp):
        os.makedirs(x)
    example = scenario["example"]
    stem = example[:example.rfind(".")]
    data = os.path.join(d, example)
    shutil.copy(os.path.join(EXAMPLES, example), data)
    if rng.random() < 0.2:
        mutate_text(rng, data)  # now and then a chain that fails as well
    args = list(scenario["args"])
    kinds = DATA_TRAPS + (CONTRAST_TRAPS if "--contrast" in args else [])
    kind = rng.choice(kinds)
    data_arg, args = lay_trap(rng, kind, base, d, outside, data, stem, args)
    # The files behind the inputs and everything outside the data's folder must stay as they were.
    inputs = [os.path.realpath(p) for p in [data_arg] + [args[i + 1] for i, a in enumerate(args)
                                                         if a == "--contrast-file"]]
    protected = {p: sha(p) for p in inputs if os.path.isfile(p) and os.path.realpath(p) != "/dev/zero"}
    before, before_outside = tree(d), tree(outside)
    log_dir = os.path.join(base, "san")
    os.makedirs(log_dir)
    limit = 60 if kind in NOT_REGULAR else 300
    timed_out = False
    start = time.time()
    try:
        r = subprocess.run([os.path.join(BIN, "verdane-run")] + args + [data_arg], cwd=d, capture_output=True,
                           timeout=limit, env=dict(sanitizer_env(log_dir), TMPDIR=tmp), stdin=subprocess.DEVNULL)
        status, out, err = r.returncode, r.stdout.decode("latin-1"), r.stderr.decode("latin-1")
    except subprocess.TimeoutExpired as e:
        status, out, err, timed_out = None, (e.stdout or b"").decode("latin-1"), (e.stderr or b"").decode("latin-1"), True
    problems = []
    if timed_out:
        problems.append(f"hang: verdane-run beyond {limit} s")
    elif status not in (0, 1):
        problems.append(f"crash: verdane-run exit status {status}")
    if os.listdir(log_dir) or SANITIZER.search(err) or SANITIZER.search(out):
        problems.append("sanitizer report")
    for p, h in protected.items():
        if not os.path.isfile(p) or sha(p) != h:
            problems.append(f"input changed: {p}")
    if tree(outside) != before_outside:
        problems.append("a file outside the data's folder changed")
    after = tree(d)
    if status == 1 and after != before:
        changed = sorted(k for k in set(before) | set(after) if before.get(k) != after.get(k))
        problems.append(f"a refused or failed run changed the data's folder: {changed}")
    if status == 0:
        left = [k for k in after if LEFT_BEHIND.search(k) and k not in before]
        if left:
            problems.append(f"temporary left: {left}")
    if not timed_out and os.listdir(tmp):
        problems.append(f"private working directory left: {os.listdir(tmp)}")
    keep = None
    if problems:
        keep = os.path.join(out_dir, f"finding-{index}-files-{kind}-{scenario['scenario']}")
        os.makedirs(keep, exist_ok=True)
        with open(os.path.join(keep, "what.txt"), "w") as f:
            f.write(f"verdane-run {' '.join(args)} {data_arg}\ntrap: {kind}\nstatus: {status}\n"
                    f"problems: {problems}\nbefore: {before}\nafter: {after}\n\n--- stdout\n{out[-4000:]}\n"
                    f"--- stderr\n{err[-8000:]}\n")
        for name in os.listdir(log_dir):
            shutil.copy(os.path.join(log_dir, name), keep)
    shutil.rmtree(base, ignore_errors=True)
    return {"program": f"verdane-run:files:{kind}", "status": status, "problems": problems, "mutations": [kind],
            "keep": keep, "seconds": time.time() - start}


# ---- case-variant names

def case_variant(rng, name):
    """The name with the case of its letters changed, never the name itself (None: no letter)."""
    if not re.search(r"[A-Za-z]", name):
        return None
    for _ in range(20):
        out = rng.choice([name.upper(), name.lower(), name.capitalize(), name.swapcase(),
                          "".join(c.upper() if rng.random() < 0.5 else c.lower() for c in name)])
        if out != name:
            return out
    return None


def results_named(out):
    """The files verdane-run's last lines name ("Result:", "Also written:", "Summary:", "Rejected lines:")."""
    names = []
    for line in out.splitlines():
        m = re.match(r"(Result|Also written|Summary|Rejected lines): (.*)$", line)
        if m:
            names.append(m.group(2))
    return names


def run_case(scenario, rng, work, index, out_dir):
    """verdane-run beside files named like its results but for case, or after a data file so named."""
    base = os.path.join(work, f"case{index}")
    d, tmp = os.path.join(base, "data"), os.path.join(base, "tmp")
    for x in (d, tmp):
        os.makedirs(x)
    example = scenario["example"]
    stem, ext = example[:example.rfind(".")], example[example.rfind("."):]
    kind = rng.choice(["own-files", "second-data"])
    args = list(scenario["args"])
    runs = []  # (data file, the stem its results are named from)
    shutil.copy(os.path.join(EXAMPLES, example), os.path.join(d, example))
    runs.append((os.path.join(d, example), stem))
    if kind == "own-files":
        for e in rng.sample(RESULT_EXTENSIONS + [".cgb", ".var", ".cov", ".pre"], rng.randint(1, 5)):
            own = case_variant(rng, stem + e)
            if own and not os.path.exists(os.path.join(d, own)):
                with open(os.path.join(d, own), "w") as f:
                    f.write(f"the breeder's own {own}\n")
    else:
        second = case_variant(rng, stem) or stem.upper()
        shutil.copy(os.path.join(EXAMPLES, example), os.path.join(d, second + ext))
        runs.append((os.path.join(d, second + ext), second))
    log_dir = os.path.join(base, "san")
    os.makedirs(log_dir)
    problems, transcript = [], []
    start = time.time()
    for data, own_stem in runs:
        before = tree(d)
        status, out, err = chain_once(args, data, d, log_dir, tmp)
        transcript.append(f"verdane-run {' '.join(args)} {data}\nstatus: {status}\n--- stdout\n{out[-3000:]}\n"
                          f"--- stderr\n{err[-3000:]}\n")
        if status is None:
            problems.append("hang: verdane-run beyond 300 s")
        elif status not in (0, 1):
            problems.append(f"crash: verdane-run exit status {status}")
        if os.listdir(log_dir) or SANITIZER.search(err) or SANITIZER.search(out):
            problems.append("sanitizer report")
        after = tree(d)
        # What was there before the run (the user's files, the first data set's results) stays.
        changed = sorted(k for k in before if after.get(k) != before[k])
        if changed:
            problems.append(f"{os.path.basename(data)}: the run changed files that were not its own: {changed}")
        if status == 0:
            for p in results_named(out):
                if not os.path.basename(p).startswith(own_stem):
                    problems.append(f"{os.path.basename(data)}: a result not named from the stem {own_stem}: {p}")
        if status == 1 and after != before:
            problems.append(f"{os.path.basename(data)}: a failed run changed the data's folder")
        left = [k for k in after if LEFT_BEHIND.search(k) and k not in before]
        if left:
            problems.append(f"temporary left: {left}")
        if os.listdir(tmp):
            problems.append(f"private working directory left: {os.listdir(tmp)}")
    keep = None
    if problems:
        keep = os.path.join(out_dir, f"finding-{index}-case-{kind}-{scenario['scenario']}")
        os.makedirs(keep, exist_ok=True)
        with open(os.path.join(keep, "what.txt"), "w") as f:
            f.write(f"case: {kind}\nproblems: {problems}\nfolder: {sorted(tree(d))}\n\n" + "\n".join(transcript))
        for name in os.listdir(log_dir):
            shutil.copy(os.path.join(log_dir, name), keep)
    shutil.rmtree(base, ignore_errors=True)
    return {"program": f"verdane-run:case:{kind}", "status": status, "problems": problems, "mutations": [kind],
            "keep": keep, "seconds": time.time() - start}


# ---- scaled traits

SCALES = ["1e-6", "1e-15", "1e15", "+1e5"]
MARK = re.compile(r"(\*{1,3}|\bNS\b|\bS[+-]|not testable|not available)")
COMPONENT_LINE = re.compile(r"^\s*(Var|Cov|Cor|V\()")
NUMBER = re.compile(r"^[+-]?\d+(\.\d*)?$")


def trait_columns(lines):
    """The columns whose values are numbers with a decimal point (the traits), from the records."""
    rows = [l.split() for l in lines[1:] if l.strip()]
    width = len(lines[0].split())
    cols = []
    for c in range(width):
        values = [r[c] for r in rows if len(r) == width]
        if values and any("." in v and NUMBER.match(v) for v in values) and \
                all(NUMBER.match(v) or v == "." for v in values):
            cols.append(c)
    return cols


def scale_trait(rng, path, scale=None):
    """One trait column times or plus a scale, in plain decimals (the data files take no exponents)."""
    with open(path) as f:
        lines = f.read().split("\n")
    cols = trait_columns(lines)
    if not cols:
        return None
    col, scale = rng.choice(cols), scale or rng.choice(SCALES)
    factor = decimal.Decimal(scale.lstrip("+"))
    ctx = decimal.Context(prec=60)
    out = [lines[0]]
    for line in lines[1:]:
        fields = re.split(r"(\s+)", line)
        words = [i for i, x in enumerate(fields) if x and not x.isspace()]
        if col < len(words) and NUMBER.match(fields[words[col]]):
            v = decimal.Decimal(fields[words[col]])
            v = ctx.add(v, factor) if scale.startswith("+") else ctx.multiply(v, factor)
            fields[words[col]] = format(v.normalize(ctx), "f")
        out.append("".join(fields))
    with open(path, "w") as f:
        f.write("\n".join(out))
    return f"trait column {col + 1} {'plus' if scale.startswith('+') else 'times'} {scale.lstrip('+')}", scale


def report_marks(d, shift):
    """Per report beside the data: the marks of every line (for a shift, of the component lines)."""
    marks = {}
    for name in sorted(os.listdir(d)):
        if not TEXT_RESULT.search(name) or name.endswith(".VDN"):
            continue
        with open(os.path.join(d, name), "rb") as f:
            text = f.read().decode("latin-1")
        rows = []
        for n, line in enumerate(text.splitlines(), 1):
            if shift and not COMPONENT_LINE.search(line):
                continue
            found = MARK.findall(line)
            if found:
                rows.append((n, line.split(",")[0].strip(), tuple(found)))
        marks[name] = rows
    return marks


BASELINES = {}
BASELINE_LOCK = threading.Lock()


def runner_problems(status, out, err, log_dir, tmp):
    """What any verdane-run must not do: hang, crash, draw a sanitizer report, leave its private
    working directory."""
    problems = []
    if status is None:
        problems.append("hang: verdane-run beyond 300 s")
    elif status not in (0, 1):
        problems.append(f"crash: verdane-run exit status {status}")
    if os.listdir(log_dir) or SANITIZER.search(err) or SANITIZER.search(out):
        problems.append("sanitizer report")
    if os.listdir(tmp):
        problems.append(f"private working directory left: {os.listdir(tmp)}")
    return problems


def chain_once(args, data, cwd, log_dir, tmp):
    """verdane-run once under the sanitizers: (status, None after 300 s; stdout; stderr)."""
    try:
        r = subprocess.run([os.path.join(BIN, "verdane-run")] + args + [data], cwd=cwd, capture_output=True,
                           timeout=300, env=dict(sanitizer_env(log_dir), TMPDIR=tmp),
                           input="".join(ANSWERS.values()).encode())
        return r.returncode, r.stdout.decode("latin-1"), r.stderr.decode("latin-1")
    except subprocess.TimeoutExpired as e:
        return None, (e.stdout or b"").decode("latin-1"), (e.stderr or b"").decode("latin-1")


def run_scaled(scenario, rng, work, index, out_dir):
    """verdane-run with one trait scaled: the checks of a chain, and the marks of the unscaled run."""
    base = os.path.join(work, f"scaled{index}")
    d, tmp, log_dir = (os.path.join(base, x) for x in ("data", "tmp", "san"))
    for x in (d, tmp, log_dir):
        os.makedirs(x)
    example = scenario["example"]
    data = os.path.join(d, example)
    shutil.copy(os.path.join(EXAMPLES, example), data)
    start = time.time()
    scaled = scale_trait(rng, data)
    if not scaled:  # no trait column (the linkage map)
        shutil.rmtree(base, ignore_errors=True)
        return {"program": "verdane-run:scaled:none", "status": 0, "problems": [], "mutations": [], "keep": None,
                "seconds": 0.0}
    what, scale = scaled
    shift = scale.startswith("+")
    key = (scenario["scenario"], shift)
    with BASELINE_LOCK:
        baseline = BASELINES.get(key)
    if baseline is None:
        bd, btmp, blog = (os.path.join(base, x) for x in ("base", "basetmp", "basesan"))
        for x in (bd, btmp, blog):
            os.makedirs(x)
        shutil.copy(os.path.join(EXAMPLES, example), os.path.join(bd, example))
        status, _, _ = chain_once(scenario["args"], os.path.join(bd, example), bd, blog, btmp)
        baseline = (status, report_marks(bd, shift))
        with BASELINE_LOCK:
            BASELINES[key] = baseline
    status, out, err = chain_once(scenario["args"], data, d, log_dir, tmp)
    problems = runner_problems(status, out, err, log_dir, tmp)
    for name in os.listdir(d):
        p = os.path.join(d, name)
        if status == 0 and TEXT_RESULT.search(name) and os.path.isfile(p):
            with open(p, "rb") as f:
                m = NAN_INF.search(f.read())
            if m:
                problems.append(f"exit 0 with {m.group(0).decode()} in {name}")
    if status != baseline[0]:
        problems.append(f"scale: exit status {status}, unscaled {baseline[0]}: {err.strip().splitlines()[-1:]}")
    elif status == 0:
        marks = report_marks(d, shift)
        for name, rows in baseline[1].items():
            got = marks.get(name)
            if got is None:
                problems.append(f"scale: no {name}")
                continue
            if len(rows) != len(got):
                problems.append(f"scale: {name} has {len(got)} marked lines, unscaled {len(rows)}")
            diff = [(a, b) for a, b in zip(rows, got) if a[2] != b[2]]
            for a, b in diff[:5]:
                problems.append(f"scale: {name} line {b[0]} {b[1]}: {' '.join(b[2])}, unscaled {' '.join(a[2])}")
            if len(diff) > 5:
                problems.append(f"scale: {name}: {len(diff) - 5} more lines with other marks")
    keep = None
    if problems:
        keep = os.path.join(out_dir, f"finding-{index}-scaled-{scenario['scenario']}")
        os.makedirs(keep, exist_ok=True)
        shutil.copy(data, keep)
        with open(os.path.join(keep, "what.txt"), "w") as f:
            f.write(f"verdane-run {' '.join(scenario['args'])} {example}\nscaled: {what}\nstatus: {status}\n"
                    f"problems: {problems}\n\n--- stdout\n{out[-3000:]}\n--- stderr\n{err[-6000:]}\n")
        for name in os.listdir(log_dir):
            shutil.copy(os.path.join(log_dir, name), keep)
    shutil.rmtree(base, ignore_errors=True)
    return {"program": f"verdane-run:scaled:{scale}", "status": status, "problems": problems, "mutations": [what],
            "keep": keep, "seconds": time.time() - start}


BIN = None


# ---- header layouts and data-file names

# The design columns of each group's layout that its example's header names, by position: a header
# that names one of them in another column's place (a column dropped, two swapped) must be refused
# before anything runs, naming the header and the group's help; the same columns under the user's
# own names, in their places, must run.
NAMED_DESIGN = {"agronomy": 5, "animal": 6, "seed": 5, "trial": 5, "cluster": 4, "germplasm": 1, "linkage": 2,
                "microarray": 6, "qtl": 3}
OWN_NAMES = {"Env": ["Site", "Location", "Season", "Environment"], "Year": ["Season", "Yr", "Annee"],
             "Loca": ["Site", "Location", "Place"], "Var": ["Cultivar", "Variety", "Genotype"],
             "Trt": ["Treatment", "Nitrogen"], "Blk": ["Rep", "Block", "Replicate"], "Block": ["Rep", "Blk", "Plot"],
             "Female": ["Mother", "P1"], "Male": ["Father", "P2"], "Generation": ["Gen", "Cross", "Kind"],
             "Cross": ["Generation", "Kind"], "Dam": ["Mother", "Ewe"], "Sire": ["Father", "Ram"],
             "Sex": ["Sex"], "Entry": ["Accession", "Line"], "Id": ["Individual", "No"], "Gene": ["Probe", "Gene"],
             "Array": ["Chip", "Slide"], "Treat": ["Factor", "Dose"], "F2": ["Time", "Stage"], "Dye": ["Dye"],
             "Rep": ["Replicate", "Rep"], "Geno": ["Line", "RIL"]}
# The design columns whose header names say what they hold (the microarray factors take any name).
NAMED_POSITIONS = {"microarray": [0, 1, 4, 5]}
QTL_OWN = {"Env": ["Site", "Location", "Year"], "Blk": ["Rep", "Block"], "Geno": ["Line", "RIL", "Genotype"]}


def read_rows(path):
    with open(path) as f:
        return [l.split() for l in f.read().splitlines() if l.strip()]


def write_rows(path, rows):
    with open(path, "w") as f:
        f.write("".join(" ".join(r) + "\n" for r in rows))


def round_traits(rows, first):
    for r in rows[1:]:
        for k in range(first, len(r)):
            try:
                if r[k] != ";":
                    r[k] = str(int(round(float(r[k]))))
            except ValueError:
                pass


def outcome_problems(status, out, err, log_dir, tmp, before, after):
    problems = runner_problems(status, out, err, log_dir, tmp)
    if status == 1 and after != before:
        problems.append("a failed run changed the data's folder")
    left = [k for k in after if LEFT_BEHIND.search(k) and k not in before]
    if left:
        problems.append(f"temporary left: {left}")
    return problems


def keep_finding(out_dir, index, what, scenario, problems, transcript, d, log_dir):
    keep = os.path.join(out_dir, f"finding-{index}-{what}-{scenario['scenario']}")
    os.makedirs(keep, exist_ok=True)
    with open(os.path.join(keep, "what.txt"), "w") as f:
        f.write(f"{what}\nproblems: {problems}\nfolder: {sorted(os.listdir(d))}\n\n{transcript}")
    for name in os.listdir(log_dir):
        shutil.copy(os.path.join(log_dir, name), keep)
    return keep


def run_layout(scenario, rng, work, index, out_dir):
    """verdane-run on the example with a design column dropped, two columns swapped, or the design
    columns renamed to the user's own names."""
    base = os.path.join(work, f"layout{index}")
    d, tmp, log_dir = os.path.join(base, "data"), os.path.join(base, "tmp"), os.path.join(base, "san")
    for x in (d, tmp, log_dir):
        os.makedirs(x)
    group, example = scenario["args"][0], scenario["example"]
    data = os.path.join(d, example)
    rows = read_rows(os.path.join(EXAMPLES, example))
    head = list(rows[0])
    closing = head[-1].startswith(";")
    named = NAMED_DESIGN[group]
    columns = len(head) - (1 if closing else 0)
    kind = rng.choice(["drop", "swap", "swap", "rename"])
    expect = None  # "refused", "runs" or None (either)
    what = kind
    if kind == "drop":
        k = rng.randrange(named)
        for r in rows:
            if k < len(r):
                del r[k]
        what += f" column {k + 1} ({head[k]})"
    elif kind == "swap":
        i = rng.randrange(named)
        j = rng.choice([x for x in range(columns) if x != i])
        for r in rows:
            if max(i, j) < len(r):
                r[i], r[j] = r[j], r[i]
        what += f" columns {i + 1} and {j + 1} ({head[i]}, {head[j]})"
    else:
        table = QTL_OWN if group == "qtl" else OWN_NAMES
        for k in range(named):
            if head[k] in table:
                rows[0][k] = rng.choice(table[head[k]] + ([] if group == "qtl" else [f"Code{k + 1}"]))
        what += " to " + " ".join(rows[0])
        expect = "runs"
    if kind != "rename":
        if group not in ("linkage", "microarray") and rng.random() < 0.5:
            round_traits(rows, named)
            what += ", whole-number traits"
        new = rows[0]
        new_columns = len(new) - (1 if closing else 0)
        positions = NAMED_POSITIONS.get(group, range(named))
        misplaced = any(new[i] == head[j] and i != j for i in range(new_columns) for j in positions)
        if group != "qtl" and (misplaced or new_columns < named + 1):
            expect = "refused"
    write_rows(data, rows)
    data_hash = sha(data)
    before = tree(d)
    status, out, err = chain_once(list(scenario["args"]), data, d, log_dir, tmp)
    after = tree(d)
    problems = outcome_problems(status, out, err, log_dir, tmp, before, after)
    if sha(data) != data_hash:
        problems.append("input changed: the data file")
    if expect == "refused":
        if status != 1:
            problems.append(f"{what}: not refused (status {status})")
        elif "line 1 (the header)" not in err or f"verdane-run {group} --help" not in err:
            problems.append(f"{what}: refused, but not for its header: {err.strip().splitlines()[-1:]}")
    if expect == "runs" and status != 0:
        problems.append(f"{what}: the user's own names did not run: {err.strip().splitlines()[-3:]}")
    keep = None
    if problems:
        keep = keep_finding(out_dir, index, "layout", scenario, problems,
                            f"{what}\nstatus {status}\n--- stdout\n{out[-3000:]}\n--- stderr\n{err[-3000:]}\n", d,
                            log_dir)
    shutil.rmtree(base, ignore_errors=True)
    return {"program": f"verdane-run:layout:{kind}", "status": status, "problems": problems, "mutations": [what],
            "keep": keep, "seconds": 0}


def run_names(scenario, rng, work, index, out_dir):
    """verdane-run on the example under a name with blanks or tabs, a long name, or the name of a
    result but for letter case (or exactly)."""
    base = os.path.join(work, f"names{index}")
    d, tmp, log_dir = os.path.join(base, "data"), os.path.join(base, "tmp"), os.path.join(base, "san")
    for x in (d, tmp, log_dir):
        os.makedirs(x)
    example = scenario["example"]
    kind = rng.choice(["blanks", "tabs", "long", "long", "case", "exact"])
    expect = "runs"
    if kind == "blanks":
        name = rng.choice(["my trial.txt", " lead.txt", "trail .txt", "two  blanks.dat", "a b c"])
    elif kind == "tabs":
        name = rng.choice(["my\ttrial.txt", "\tlead.txt", "tab\t.txt", "mixed \t name.txt"])
    elif kind == "long":
        length = rng.choice([200, 244, 251, 255, 255])
        name = "q" * (length - 4) + ".txt" if rng.random() < 0.7 else "q" * length
        if len(name) > 244:  # a result name may pass the limit: refused up front, naming it
            expect = "runs-or-too-long"
    elif kind == "case":
        name = "x" + case_variant(rng, rng.choice([".VDN", ".cgb", ".VAR", ".COV", ".PRE", ".CLU", ".Pre", ".COS",
                                                  ".bak", ".MAT", ".DAT", ".QTL"]))
    else:
        name = "x" + rng.choice([".VDN", ".cgb"])
        expect = "collision"
    data = os.path.join(d, name)
    shutil.copy(os.path.join(EXAMPLES, example), data)
    if kind == "exact" and name.endswith(".cgb"):
        with open(data, "a") as f:  # a line set aside: the run writes x.cgb
            f.write(" ".join(["."] * len(read_rows(os.path.join(EXAMPLES, example))[0])) + "\n")
    data_hash = sha(data)
    before = tree(d)
    status, out, err = chain_once(list(scenario["args"]), name, d, log_dir, tmp)
    after = tree(d)
    problems = outcome_problems(status, out, err, log_dir, tmp, before, after)
    if sha(data) != data_hash:
        problems.append("input changed: the data file")
    shown = repr(name)
    if expect == "runs" and status != 0:
        problems.append(f"{kind} {shown}: did not run: {err.strip().splitlines()[-3:]}")
    if expect == "runs-or-too-long" and status != 0 and "is too long" not in err:
        problems.append(f"{kind} {shown}: failed, not refused up front: {err.strip().splitlines()[-3:]}")
    if expect == "collision" and status == 0 and name.endswith(".VDN") and scenario["args"][0] != "linkage":
        # (the linkage map writes no summary)
        problems.append(f"{kind} {shown}: the summary's own name ran")
    if status == 0:
        stem = name[:name.rfind(".")] if "." in name else name
        for p in results_named(out):
            if not os.path.basename(p).startswith(stem):
                problems.append(f"{shown}: a result not named from the stem: {p}")
    keep = None
    if problems:
        keep = keep_finding(out_dir, index, "names", scenario, problems,
                            f"{kind} {shown}\nstatus {status}\n--- stdout\n{out[-3000:]}\n--- stderr\n{err[-3000:]}\n",
                            d, log_dir)
    shutil.rmtree(base, ignore_errors=True)
    return {"program": f"verdane-run:names:{kind}", "status": status, "problems": problems, "mutations": [shown],
            "keep": keep, "seconds": 0}


# ---- reading: the user's own QTL names, byte-order marks, leading-zero codes, line ends

QTL_OWN_HEADERS = [["Trial", "Plot", "RIL_no"], ["\u73af\u5883", "\u533a\u7ec4", "\u57fa\u56e0\u578b"],
                   ["Env_code", "Blk_code", "Geno_code"], ["1", "2", "3"], ["Years", "Sites", "Line"],
                   ["Farm", "Rep", "Line"], ["E", "B", "G"], ["Loca", "Block", "Geno"], ["Season", "Rep", "RIL"],
                   ["Sites", "Blocks", "RILs"], ["Location", "Replicate", "Genotype"]]
QTL_OPTION_SETS = [[], [], ["--environment-effect", "yes", "--block-effect", "yes"], ["--environment-effect", "yes"],
                   ["--block-effect", "yes"], ["--environment-effect", "no", "--block-effect", "no"]]
LINE_ENDS = {"lf": "\n", "crlf": "\r\n", "cr": "\r"}
# Lines that tell when and how long a run took, or where its report was written: they differ between runs.
RUN_DEPENDENT_LINE = re.compile(r"Date and Time|Time Used| Time = |File name is|\u7535\u8111\u8fd0\u884c\u65f6\u95f4")
RESULT_NUMBER = re.compile(r"[-+]?(?:\d+\.\d*|\.\d+)(?:[eE][-+]?\d+)?|[-+]?\d+[eE][-+]?\d+")


def result_numbers(d):
    """The numbers of every text result but the summary (which names the folder and the time)."""
    found = {}
    for name in sorted(os.listdir(d)):
        p = os.path.join(d, name)
        if TEXT_RESULT.search(name) and not name.endswith(".VDN") and os.path.isfile(p):
            with open(p, "rb") as f:
                text = f.read().decode("utf-8", "replace").replace(d, "")
            kept = [l for l in text.splitlines() if not RUN_DEPENDENT_LINE.search(l)]
            found[name] = RESULT_NUMBER.findall("\n".join(kept))
    return found


def line_count(path):
    with open(path, "rb") as f:
        return len([l for l in f.read().splitlines() if l.strip()])


def reading_baseline(scenario, base, extra):
    """(status, result numbers, .Pre line count) of the scenario on the plain example, once per scenario."""
    key = ("reading", scenario["scenario"], tuple(extra))
    with BASELINE_LOCK:
        known = BASELINES.get(key)
    if known is not None:
        return known
    example = scenario["example"]
    bd, btmp, blog = (os.path.join(base, x) for x in ("base", "basetmp", "basesan"))
    for x in (bd, btmp, blog):
        os.makedirs(x)
    shutil.copy(os.path.join(EXAMPLES, example), os.path.join(bd, example))
    status, _, _ = chain_once(list(scenario["args"]) + extra, os.path.join(bd, example), bd, blog, btmp)
    pre = [n for n in os.listdir(bd) if n.endswith(".Pre")]
    known = (status, result_numbers(bd), line_count(os.path.join(bd, pre[0])) if pre else None)
    with BASELINE_LOCK:
        BASELINES[key] = known
    return known


def run_reading(scenario, rng, work, index, out_dir):
    """verdane-run on the example as other software writes it: own QTL names, a byte-order mark,
    codes with leading zeros, other line ends."""
    base = os.path.join(work, f"reading{index}")
    d, tmp, log_dir = (os.path.join(base, x) for x in ("data", "tmp", "san"))
    for x in (d, tmp, log_dir):
        os.makedirs(x)
    group, example = scenario["args"][0], scenario["example"]
    with open(os.path.join(EXAMPLES, example), encoding="utf-8") as f:
        lines = f.read().splitlines()
    kinds = ["mark", "codes", "ends", "headerless"] + (["own-qtl", "own-qtl", "own-qtl"] if group == "qtl" else [])
    kind = rng.choice(kinds)
    extra, mark, end, what = [], False, "\n", kind
    if kind == "own-qtl":
        own = rng.choice(QTL_OWN_HEADERS)
        head = lines[0].split()
        lines[0] = " ".join(own + head[3:])
        extra = list(rng.choice(QTL_OPTION_SETS))
        what += f" {' '.join(own)} {' '.join(extra) or '(no options)'}"
        mark = rng.random() < 0.3
    elif kind == "mark":
        mark = True
    elif kind == "headerless":
        # The example less its header line; codes written as names (genes, arrays, marker genotypes)
        # become numbers, so that the first line holds numbers only.
        codes = {}
        for i in range(1, len(lines)):
            fields = lines[i].split()
            for k, f in enumerate(fields):
                if not (re.fullmatch(r"[+-]?(\d+\.?\d*|\.\d+)", f) or f in (";", ".")):
                    column = codes.setdefault(k, {})
                    fields[k] = str(column.setdefault(f, len(column) + 1))
            lines[i] = " ".join(fields)
        lines = lines[1:]
        extra = list(rng.choice(QTL_OPTION_SETS)) if group == "qtl" else []
        mark = rng.random() < 0.5
        what += f" {' '.join(extra)}" if extra else ""
    elif kind == "codes":
        design = NAMED_DESIGN.get(group, 1)
        k = rng.randrange(design)
        share = rng.choice([0.3, 0.5, 1.0])
        changed = 0
        for i in range(1, len(lines)):
            fields = lines[i].split()
            if k < len(fields) and re.fullmatch(r"\d+", fields[k]) and rng.random() < share:
                fields[k] = "0" * rng.choice([1, 1, 2]) + fields[k]
                lines[i] = " ".join(fields)
                changed += 1
        what += f" column {k + 1}, {changed} records"
    else:
        end = rng.choice(["crlf", "cr", "cr", "mixed"])
        mark = rng.random() < 0.5
        what += f" {end}"
    if mark and kind != "mark":
        what += " with a mark"
    if end == "mixed":
        text = "".join(l + rng.choice(list(LINE_ENDS.values())) for l in lines)
    else:
        text = "".join(l + LINE_ENDS.get(end, end) for l in lines)
    data = os.path.join(d, example)
    with open(data, "wb") as f:
        f.write((b"\xef\xbb\xbf" if mark else b"") + text.encode("utf-8"))
    data_hash = sha(data)
    baseline = reading_baseline(scenario, base, [])
    start = time.time()
    status, out, err = chain_once(list(scenario["args"]) + extra, data, d, log_dir, tmp)
    problems = runner_problems(status, out, err, log_dir, tmp)
    if sha(data) != data_hash:
        problems.append("input changed: the data file")
    last = err.strip().splitlines()[-1:] if err.strip() else []
    if kind == "own-qtl":
        agreeing = "no" not in extra  # the options given say what the file holds
        pre = [n for n in os.listdir(d) if n.endswith(".Pre")]
        if status == 0 and agreeing and baseline[2] is not None:
            got = line_count(os.path.join(d, pre[0])) if pre else None
            if got != baseline[2]:
                problems.append(f"wrong layout: exit 0 with a .Pre of {got} lines, the example's has {baseline[2]}")
        if status == 1 and not re.search(r"--environment-effect|--block-effect|line 1 \(the header\)", err):
            problems.append(f"refused without naming the options or the header: {last}")
    elif kind == "headerless":
        # Refused in every group before anything runs, naming the file and line 1.
        if status != 1 or "The first line holds numbers only" not in err or \
                not re.search(re.escape(example) + r", line 1\)", err):
            problems.append(f"headerless: exit status {status}, not refused naming the file and line 1: {last}")
        if "Running " in out:
            problems.append("headerless: a program ran")
        if sorted(os.listdir(d)) != [example]:
            problems.append(f"headerless: the folder holds {sorted(os.listdir(d))}")
    elif status != baseline[0]:
        problems.append(f"{kind}: exit status {status}, the plain example's {baseline[0]}: {last}")
    elif status == 0:
        numbers = result_numbers(d)
        for name, values in baseline[1].items():
            if numbers.get(name) != values:
                problems.append(f"{kind}: {name} differs from the plain example's")
    keep = None
    if problems:
        keep = keep_finding(out_dir, index, "reading", scenario, problems,
                            f"{what}\nverdane-run {' '.join(scenario['args'] + extra)} {example}\nstatus {status}\n"
                            f"--- stdout\n{out[-3000:]}\n--- stderr\n{err[-3000:]}\n", d, log_dir)
        shutil.copy(data, keep)
    shutil.rmtree(base, ignore_errors=True)
    return {"program": f"verdane-run:reading:{kind}:{group}", "status": status, "problems": problems, "mutations": [what],
            "keep": keep, "seconds": time.time() - start}


def main():
    global BIN
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--bin", default=os.path.join(ROOT, "build-test", "bin"))
    ap.add_argument("--runs", type=int, default=1000)
    ap.add_argument("--minutes", type=float, default=0, help="stop after this long (0: no limit)")
    ap.add_argument("-j", type=int, default=2)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--chain-share", type=float, default=0.05, help="share of runs that are verdane-run chains")
    ap.add_argument("--files-share", type=float, default=0.05,
                    help="share of runs that are verdane-run chains on trap layouts (links, pipes, blocked results)")
    ap.add_argument("--case-share", type=float, default=0.05,
                    help="share of runs of verdane-run beside case-variant names (data.txt beside DATA.var, "
                         "TRIAL.txt after trial.txt)")
    ap.add_argument("--scale-share", type=float, default=0.05,
                    help="share of runs of verdane-run with one trait scaled (x1e-6, x1e-15, x1e15, +1e5)")
    ap.add_argument("--layout-share", type=float, default=0.05,
                    help="share of runs of verdane-run on a header layout mutated (a design column dropped, two "
                         "columns swapped, the design columns renamed to the user's own names)")
    ap.add_argument("--names-share", type=float, default=0.05,
                    help="share of runs of verdane-run on a data file named with blanks or tabs, a long name, or "
                         "a result's name (but for letter case, or exactly)")
    ap.add_argument("--reading-share", type=float, default=0.05,
                    help="share of runs of verdane-run on the example as other software writes it (the QTL design "
                         "columns under own names, a byte-order mark, codes written 01, CR or CR LF line ends)")
    ap.add_argument("--out", default=os.path.join(tempfile.gettempdir(), "verdane-fuzz"))
    ap.add_argument("--replay", type=int, default=-1, help="rerun only run N of this seed")
    ap.add_argument("--only", default="", help="regular expression: fuzz only the programs it matches")
    ap.add_argument("--groups", default="", help="comma-separated verdane-run groups: capture only their scenarios")
    ap.add_argument("--keep-work", action="store_true", help="keep the captured chains (printed at the end)")
    args = ap.parse_args()
    BIN = os.path.abspath(args.bin)
    os.makedirs(args.out, exist_ok=True)
    work = tempfile.mkdtemp(prefix="verdane-fuzz-work-")
    if args.groups:
        wanted = set(args.groups.split(","))
        SCENARIOS[:] = [s for s in SCENARIOS if s[2][0] in wanted]
    steps = capture(BIN, work)
    if args.only:
        steps = [s for s in steps if re.search(args.only, s["program"])]
    if not steps:
        sys.exit("nothing captured")
    runs = range(args.runs) if args.replay < 0 else [args.replay]
    deadline = time.time() + args.minutes * 60 if args.minutes else None
    counts, findings = {}, []
    lock = threading.Lock()

    shares = args.chain_share + args.files_share + args.case_share + args.scale_share

    def one(i):
        if deadline and time.time() > deadline:
            return None
        rng = random.Random(args.seed * 1000003 + i)
        try:
            draw = rng.random()
            if draw < args.chain_share and not args.only:
                res = run_chain(rng.choice(SCENARIO_DATA), rng, work, i, args.out)
            elif draw < args.chain_share + args.files_share and not args.only:
                res = run_files(rng.choice(SCENARIO_DATA), rng, work, i, args.out)
            elif draw < args.chain_share + args.files_share + args.case_share and not args.only:
                res = run_case(rng.choice(SCENARIO_DATA), rng, work, i, args.out)
            elif draw < args.chain_share + args.files_share + args.case_share + args.scale_share and not args.only:
                res = run_scaled(rng.choice(SCENARIO_DATA), rng, work, i, args.out)
            elif draw < shares + args.layout_share and not args.only:
                res = run_layout(rng.choice(SCENARIO_DATA), rng, work, i, args.out)
            elif draw < shares + args.layout_share + args.names_share and not args.only:
                res = run_names(rng.choice(SCENARIO_DATA), rng, work, i, args.out)
            elif draw < shares + args.layout_share + args.names_share + args.reading_share and not args.only:
                res = run_reading(rng.choice(SCENARIO_DATA), rng, work, i, args.out)
            else:
                res = run_step(rng.choice(steps), rng, work, i, args.out, False)
        except Exception as e:  # a mutation the harness cannot apply: counted, not a finding
            print(f"run {i}: harness error {e!r}", flush=True)
            return None
        with lock:
            c = counts.setdefault(res["program"], [0, 0, 0])
            c[0] += 1
            c[1 if res["status"] == 0 else 2] += 1
            if res["problems"]:
                findings.append((i, res))
                print(f"FINDING run {i} {res['program']}: {res['problems']} after {res['mutations']} "
                      f"-> {res['keep']}", flush=True)
            done = sum(v[0] for v in counts.values())
            if done % 200 == 0:
                print(f"{done} runs, {len(findings)} findings", flush=True)
        return res

    with ThreadPoolExecutor(max_workers=args.j) as pool:
        list(pool.map(one, runs))
    total = sum(v[0] for v in counts.values())
    print(f"\n{total} runs, {len(findings)} findings (seed {args.seed})")
    print(f"{'program':40} {'runs':>6} {'exit 0':>7} {'exit 1+':>7}")
    for p in sorted(counts):
        print(f"{p:40} {counts[p][0]:6} {counts[p][1]:7} {counts[p][2]:7}")
    if args.keep_work:
        print(f"captured chains kept in {work}")
    else:
        shutil.rmtree(work, ignore_errors=True)
    sys.exit(1 if findings else 0)


if __name__ == "__main__":
    main()
