"""Writes the core-collection, linkage-map and microarray examples (fixed seed, Python standard library only).

germplasm.txt:  40 accessions in four groups that differ in their means, three traits.
linkage.txt:    an F2 population of 80 individuals, 8 codominant markers on two chromosomes (Haldane
                distances below), listed in a shuffled order; about 2 % of the genotypes missing (".").
microarray.txt: 12 genes on 4 two-dye arrays (dye swap), one factor with two levels (ctl, trt),
                3 replicate spots; genes g03, g07 and g10 respond to the treatment.

    python3 examples/make_tool_examples.py      # rewrites the three files beside this script
"""
import math
import os
import random

HERE = os.path.dirname(os.path.abspath(__file__))

# Chromosome, position in cM.
MARKERS = {"m1": (1, 0.0), "m2": (1, 12.0), "m3": (1, 27.0), "m4": (1, 45.0),
           "m5": (2, 0.0), "m6": (2, 18.0), "m7": (2, 30.0), "m8": (2, 52.0)}
SHUFFLED = ["m6", "m2", "m8", "m1", "m4", "m7", "m3", "m5"]
GROUP_MEANS = [(52.0, 110.0, 3.1), (44.0, 90.0, 2.6), (60.0, 125.0, 3.6), (48.0, 100.0, 2.9)]
RESPONDING = {3: 3.0, 7: -2.5, 10: 4.0}


def germplasm(path, rng):
    with open(path, "w") as out:
        out.write("Entry\tYield\tHeight\tWeight\n")
        for entry in range(1, 41):
            mean = GROUP_MEANS[(entry - 1) % 4]
            values = [m + rng.gauss(0, 0.06 * m) for m in mean]
            out.write(f"{entry}\t{values[0]:.2f}\t{values[1]:.2f}\t{values[2]:.3f}\n")


def recombination(d_cm):
    return 0.5 * (1.0 - math.exp(-2.0 * d_cm / 100.0))


def gamete(rng):
    """One gamete: allele 0 (from parent A) or 1 (from parent B) at every marker."""
    alleles = {}
    for chromosome in (1, 2):
        names = sorted((n for n, (c, _) in MARKERS.items() if c == chromosome), key=lambda n: MARKERS[n][1])
        allele = rng.randint(0, 1)
        previous = None
        for name in names:
            if previous is not None and rng.random() < recombination(MARKERS[name][1] - MARKERS[previous][1]):
                allele = 1 - allele
            alleles[name] = allele
            previous = name
    return alleles


def linkage(path, rng):
    with open(path, "w") as out:
        out.write("Id Sex " + " ".join(SHUFFLED) + "\n")
        for individual in range(1, 81):
            egg, pollen = gamete(rng), gamete(rng)
            codes = []
            for name in SHUFFLED:
                if rng.random() < 0.02:
                    codes.append(".")
                else:
                    codes.append("ABH"[0 if egg[name] + pollen[name] == 0 else (1 if egg[name] + pollen[name] == 2 else 2)])
            out.write(f"{individual} 0 " + " ".join(codes) + "\n")


def microarray(path, rng):
    array_effect = [rng.gauss(0, 0.4) for _ in range(4)]
    with open(path, "w") as out:
        out.write("Gene Array Treat F2 Dye Rep Expr\n")
        for g in range(1, 13):
            base = rng.gauss(8.0, 1.0)
            for a in range(4):
                for t, treat in enumerate(["ctl", "trt"]):
                    dye = "Cy3" if (a + t) % 2 == 0 else "Cy5"
                    for r in (1, 2, 3):
                        effect = RESPONDING.get(g, 0.0) if treat == "trt" else 0.0
                        y = base + array_effect[a] + effect + (0.15 if dye == "Cy5" else 0.0) + rng.gauss(0, 0.25)
                        out.write(f"g{g:02d} arr{a + 1} {treat} 1 {dye} {r} {y:.4f}\n")


rng = random.Random(20261214)
germplasm(os.path.join(HERE, "germplasm.txt"), rng)
linkage(os.path.join(HERE, "linkage.txt"), rng)
microarray(os.path.join(HERE, "microarray.txt"), rng)
