# The Python package (python/): built against the g++ build of stage 10,
# installed with its own host library and modules into build/python, then
# its tests with pytest (which compare it with build/bin/icvconv).
set -euo pipefail
[ -f build/build.ninja ] || bash tools/check.d/10-unit-gcc.sh
# Debian's interpreter, which has python3-pytest, before any other on PATH.
py=/usr/bin/python3
[ -x "$py" ] || py=$(command -v python3)
target=build/python
rm -rf "$target" python/build python/icv.egg-info
export ICV_BUILD_DIR="$PWD/build" PIP_ROOT_USER_ACTION=ignore PYTHONDONTWRITEBYTECODE=1
"$py" -m pip install --quiet --no-build-isolation --no-deps --no-index --target "$target" ./python
PYTHONPATH="$PWD/$target" "$py" -m pytest -q -p no:cacheprovider python/tests
