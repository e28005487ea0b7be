#!/usr/bin/env python3
"""Lists the .rs files of every crate under a registry directory with the
crate's edition (from its Cargo.toml), one "edition<TAB>path" line each."""
import os
import re
import sys

root = sys.argv[1] if len(sys.argv) > 1 else "/usr/share/cargo/registry"
for crate in sorted(os.listdir(root)):
    cdir = os.path.join(root, crate)
    toml = os.path.join(cdir, "Cargo.toml")
    if not os.path.isfile(toml):
        continue
    edition = "2015"
    with open(toml, encoding="utf-8", errors="replace") as f:
        in_package = False
        for line in f:
            s = line.strip()
            if s.startswith("["):
                in_package = s == "[package]"
            m = re.match(r'edition\s*=\s*"(\d{4})"', s)
            if in_package and m:
                edition = m.group(1)
    for d, _, files in os.walk(cdir):
        for name in sorted(files):
            if name.endswith(".rs"):
                print(f"{edition}\t{os.path.join(d, name)}")
