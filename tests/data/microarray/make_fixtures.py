"""Writes the synthetic microarray data sets of the tests (deterministic).

one_factor.txt:  12 genes, 4 arrays, factor Treat with 3 levels, 2 replications;
                 genes g03, g07 and g10 get large Treat effects, the others none.
two_factor_dye.txt: 6 genes, 4 arrays, factors Treat (2) and Time (2), dyes Cy3/Cy5 on every array,
                 3 replications; gene g02 gets a large Treat x Time effect.
two_level_dye.txt: 6 genes, 6 two-dye arrays with dye swap, factor Treat with 2 levels, 2 replications;
                 every gene shifts by 1.2 between the levels, genes g02 and g05 by more.
"""
import random


def one_factor(path):
    rng = random.Random(7)
    treat = ["ctl", "low", "high"]
    big = {3: [-4.0, 0.5, 3.5], 7: [3.0, -5.0, 2.0], 10: [-2.5, -2.5, 5.0]}
    array_effect = [rng.gauss(0, 0.5) for _ in range(4)]
    with open(path, "w") as out:
        out.write("Gene\tArray\tTreat\tF2\tDye\tRep\tExpr\n")
        for g in range(1, 13):
            base = rng.gauss(8, 1)
            for a in range(4):
                for t, name in enumerate(treat):
                    for r in (1, 2):
                        y = base + array_effect[a] + big.get(g, [0, 0, 0])[t] + rng.gauss(0, 0.3)
                        out.write(f"g{g:02d}\tarr{a + 1}\t{name}\t1\t1\t{r}\t{y:.4f}\n")


def two_factor_dye(path):
    rng = random.Random(11)
    array_effect = [rng.gauss(0, 0.5) for _ in range(4)]
    with open(path, "w") as out:
        out.write("Gene Array Treat Time Dye Rep Expr\n")
        for g in range(1, 7):
            base = rng.gauss(8, 1)
            for a in range(4):
                for t, treat in enumerate(["A", "B"]):
                    for s, time in enumerate(["t0", "t1"]):
                        dye = "Cy3" if (a + t) % 2 == 0 else "Cy5"
                        for r in (1, 2, 3):
                            effect = 4.0 * (1 if t == s else -1) if g == 2 else 0.0
                            y = base + array_effect[a] + effect + (0.2 if dye == "Cy5" else 0) + rng.gauss(0, 0.3)
                            out.write(f"g{g:02d} arr{a + 1} {treat} {time} {dye} {r} {y:.4f}\n")


def two_level_dye(path):
    rng = random.Random(23)
    array_effect = [rng.gauss(0, 0.5) for _ in range(6)]
    big = {2: 3.0, 5: -2.5}
    with open(path, "w") as out:
        out.write("Gene Array Treat F2 Dye Rep Expr\n")
        for g in range(1, 7):
            base = rng.gauss(8, 1)
            for a in range(6):
                for t, treat in enumerate(["ctl", "trt"]):
                    dye = "Cy3" if (a + t) % 2 == 0 else "Cy5"
                    for r in (1, 2):
                        effect = (1.2 + big.get(g, 0.0)) * (1 if t == 1 else -1) / 2
                        y = base + array_effect[a] + effect + (0.2 if dye == "Cy5" else 0) + rng.gauss(0, 0.3)
                        out.write(f"g{g:02d} arr{a + 1} {treat} 1 {dye} {r} {y:.4f}\n")


one_factor("one_factor.txt")
two_factor_dye("two_factor_dye.txt")
two_level_dye("two_level_dye.txt")
