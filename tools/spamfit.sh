#!/usr/bin/env bash
# Fits the default spam rule set on labelled folders of mail, scored by the engine itself
# through the scoring benchmark (tools/spambench.sh); see tools/spamfit/spamfit.py.
#   bash tools/spamfit.sh [options] <genuine folder>[=weight] ... -- <spam folder>[=weight] ...
source "$(dirname "$0")/common.sh"
install_packages python3-numpy
# Debian's interpreter: the one its numpy belongs to.
exec /usr/bin/python3 "$ROOT/tools/spamfit/spamfit.py" "$@"
