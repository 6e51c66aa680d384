#!/usr/bin/env bash
# Builds the web page into build-web/: the page, its script and wasm, the driver file, icons,
# manifest and service worker. Static files that any web host can serve as they are.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
# Debian's emscripten runs its tools under a node that does not look in Debian's module folder.
export NODE_PATH=/usr/share/nodejs

# Installed under /usr, the program looks for its driver file in /usr/share/kleckso, where the page
# puts it.
emcmake cmake -S . -B build-web-obj -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
    -DKLECKSO_TESTS=OFF \
    -DKLECKSO_BENCHMARKS=OFF -DKLECKSO_WERROR=ON >/dev/null
cmake --build build-web-obj -j "$jobs"

# The icons are drawn by the desktop's icon tool, in the palette of the driver file.
cmake -S . -B build-web-tools -DCMAKE_BUILD_TYPE=Release -DKLECKSO_TESTS=OFF \
    -DKLECKSO_BENCHMARKS=OFF >/dev/null
cmake --build build-web-tools --target kleckso_make_icon -j "$jobs" >build-web-tools/build.log 2>&1 ||
    { cat build-web-tools/build.log; exit 1; }

out=build-web
rm -rf "$out"
mkdir -p "$out"
# The scripts minified (names of variables only: the page and the programs call each other by
# their properties' names).
minify() { terser --compress --mangle --ecma 2020 -- "$@"; }
# The page's script and its program's run as the page starts, which their first line tells the
# browser: it compiles them as they arrive instead of each function at its first call.
eager() { echo '//# allFunctionsCalledOnLoad'; minify; }
# A program's script (made by the command $2) and wasm; the wasm's name carries its checksum, so
# that no cache can pair a script with another build's wasm. Prints the wasm's name.
program() {
    local wasm
    wasm=$1-$(sha256sum "build-web-obj/$1.wasm" | cut -c1-16).wasm
    cp "build-web-obj/$1.wasm" "$out/$wasm"
    [ "$(grep -o "\"$1.wasm\"" "build-web-obj/$1.js" | wc -l)" -eq 1 ] ||
        { echo "build-web.sh: the script does not name $1.wasm once" >&2; exit 1; }
    sed "s/\"$1.wasm\"/\"$wasm\"/" "build-web-obj/$1.js" | $2 >"$out/$1.js"
    echo "$wasm"
}
wasm=$(program kleckso eager)
film=$(program kleckso-film minify)
# The teacher's wall page beside the pupils' page, with its own small program.
program kleckso-wand minify >/dev/null
cp web/wand.html "$out/"
minify web/wall.js >"$out/wall.js"
# The storage and the page's parts are one script, joined in this order: each part takes what
# the ones before it put on KlecksoPage, and the start comes last.
page_parts=(storage page-base page-layout page-input page-upload page-download page-program page-wall
            page-start)
for part in "${page_parts[@]}"; do cat "web/$part.js"; done | eager >build-web-obj/page.js
sed "s/@WASM@/$wasm/" web/index.html >"$out/index.html"
cp web/manifest.webmanifest "$out/"
# The film and the classroom are small scripts of their own, loaded when the page has started.
for script in timelapse film-worker classroom; do minify web/$script.js >"build-web-obj/$script.js"; done
cp build-web-obj/timelapse.js build-web-obj/classroom.js "$out/"
cp data/KLECKSO.DRV "$out/"
# The class wall's WebSocket client, an ES module that the page imports only when a wall is set
# and the wall page always; its licence goes with it.
nats=web/npm/node_modules/nats.ws
[ -f "$nats/esm/nats.js" ] || { echo "build-web.sh: nats.ws is missing: run scripts/setup.sh" >&2; exit 1; }
terser --compress --mangle --module --ecma 2020 -- "$nats/esm/nats.js" >"$out/nats.js"
cp "$nats/LICENSE" "$out/nats.js.LICENSE.txt"
for size in 48 96 192 384; do
    build-web-tools/kleckso_make_icon data/KLECKSO.DRV "$size" "$out/kleckso-$size.png"
done
# The build's version: in the page's script and the program's, which start only together (as do
# the film worker's and the film program's), and in the cache's name, so that a new build
# replaces the old files at once.
version=$(cat "$out"/* build-web-obj/page.js build-web-obj/film-worker.js | sha256sum | cut -c1-16)
echo "KlecksoProgram.version=\"$version\";" >>"$out/kleckso.js"
echo "KlecksoFilm.version=\"$version\";" >>"$out/kleckso-film.js"
stamp() { sed "s/@VERSION@/$version/; s/@WASM@/$wasm/; s/@FILM@/$film/" "$@"; }
stamp build-web-obj/page.js >"$out/page.js"
stamp build-web-obj/film-worker.js >"$out/film-worker.js"
stamp web/service-worker.js >"$out/service-worker.js"
echo "Built $out/ (open it through scripts/serve-web.sh)"
