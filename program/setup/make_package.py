#!/usr/bin/env python3
"""Makes vorlithane's installer package in the folder of the first argument from the built
files of the second (the program folder): setup.exe, setupenglish.dll and setup.cfg beside
setup.fil, which holds every file the program reads from its own folder (the program, its
language library, its help ids, its default data files and its tips of the day, the fourth
argument, installed as "vorlithane.tip") and setup itself (the removal runs it from the install
folder).

Usage: make_package.py PACKAGE_DIR BIN_DIR SETUP_CFG TIPS_FILE"""
import glob, os, shutil, sys, zipfile

out, binary, cfg, tips = sys.argv[1:5]
os.makedirs(out, exist_ok=True)
members = ["vorlithane.exe", "vorlithaneenglish.dll", "vorlithane.ids"]
members += sorted(os.path.basename(p) for p in glob.glob(os.path.join(binary, "def_*")))
members += ["setup.exe", "setupenglish.dll"]
tmp = os.path.join(out, "setup.fil.tmp")
with zipfile.ZipFile(tmp, "w", zipfile.ZIP_DEFLATED) as z:
    for m in members:
        z.write(os.path.join(binary, m), m)
    z.write(tips, "vorlithane.tip")
os.replace(tmp, os.path.join(out, "setup.fil"))
for f in ["setup.exe", "setupenglish.dll"]:
    shutil.copyfile(os.path.join(binary, f), os.path.join(out, f))
shutil.copyfile(cfg, os.path.join(out, "setup.cfg"))
