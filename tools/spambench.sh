#!/usr/bin/env bash
# Scoring benchmark: builds the engine and scores every mail file of a folder under Wine.
#   bash tools/spambench.sh <mail folder> [csv file] [own address] [copies] [reasons file]
#                           [rule file] [spam variables file]
#   bash tools/spambench.sh --pair <genuine folder> <spam folder> [out folder] [own address]
# copies > 1 scores the folder's mails that many times over (for a larger sample); the reasons
# file gets every mail's stored reasons, a line each; a rule file and a spam variables file stand
# in for the shipped rules and the variables' defaults. --pair scores a labelled folder pair into
# genuine.csv and spam.csv, prints the spam caught at 0.1 %, 0.5 % and 1 % of genuine mail
# flagged and draws the curve into curve.png (all in the out folder, by default the build
# tree's spambench folder). tools/spambench/makemails.py makes such a pair of real size and
# shape from the tests' labelled mails.
source "$(dirname "$0")/common.sh"
install_packages fonts-dejavu-core
choose_arch
# Runs side by side (the rule fit's folds) build once before and then pass SPAMBENCH_BUILT=1.
if [ -z "${SPAMBENCH_BUILT:-}" ]; then
    configure_and_build --target spambench vorlithaneenglish
    make_prefix
fi

# One folder: the program's figures, the CSV in $2.
score() {
    local folder csv reasons rules vars
    folder=$(realpath "$1")
    csv=$(realpath -m "$2")
    reasons=${5:+$(realpath -m "$5")}
    rules=${6:+$(realpath "$6")}
    vars=${7:+$(realpath "$7")}
    if [ "$4" -gt 1 ]; then
        work=$(mktemp -d /tmp/vl.XXXX)
        trap 'rm -rf "$work"' EXIT
        for i in $(seq "$4"); do
            for f in "$folder"/*; do cp "$f" "$work/$i-$(basename "$f")"; done
        done
        folder=$work
    fi
    (cd "$BUILD/bin" && "$BUILD/wine-run" spambench.exe "Z:${folder//\//\\}" "Z:${csv//\//\\}" "$3" \
        "${reasons:+Z:${reasons//\//\\}}" "${rules:+Z:${rules//\//\\}}" "${vars:+Z:${vars//\//\\}}")
    echo "CSV: $csv"
}

if [ "${1:-}" = --pair ]; then
    out=$(realpath -m "${4:-$BUILD/spambench}")
    mkdir -p "$out"
    echo "== genuine: $2"
    score "$2" "$out/genuine.csv" "${5:-}" 1
    echo "== spam: $3"
    score "$3" "$out/spam.csv" "${5:-}" 1
    echo "== curve"
    python3 "$ROOT/tools/spambench/curve.py" "$out/genuine.csv" "$out/spam.csv" "$out/curve.png"
else
    score "$1" "${2:-$BUILD/spambench.csv}" "${3:-}" "${4:-1}" "${5:-}" "${6:-}" "${7:-}"
fi
