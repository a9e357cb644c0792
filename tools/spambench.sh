#!/usr/bin/env bash
# Scoring benchmark: builds the engine and scores every mail file of a folder under Wine.
#   bash tools/spambench.sh <mail folder> [csv file] [own address] [copies] [reasons file]
# copies > 1 scores the folder's mails that many times over (for a larger sample); the reasons
# file gets every mail's stored reasons, a line each.
source "$(dirname "$0")/common.sh"
install_packages
choose_arch
configure_and_build --target spambench vorlithaneenglish
make_prefix
folder=$(realpath "$1")
csv=$(realpath -m "${2:-$BUILD/spambench.csv}")
own=${3:-}
copies=${4:-1}
reasons=${5:+$(realpath -m "$5")}
if [ "$copies" -gt 1 ]; then
    work=$(mktemp -d /tmp/vl.XXXX)
    trap 'rm -rf "$work"' EXIT
    for i in $(seq "$copies"); do
        for f in "$folder"/*; do cp "$f" "$work/$i-$(basename "$f")"; done
    done
    folder=$work
fi
cd "$BUILD/bin"
"$BUILD/wine-run" spambench.exe "Z:${folder//\//\\}" "Z:${csv//\//\\}" "$own" \
    ${reasons:+"Z:${reasons//\//\\}"}
echo "CSV: $csv"
