# Shared by build.sh and test.sh: where the project is, how it is configured, ccache.
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

# ccache: clones in other folders hit the same cache.
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1 CCACHE_SLOPPINESS=time_macros
jobs=${VELTRO_JOBS:-$(nproc)}

# configure NAME [cmake arguments...]: configures build/NAME with Ninja and ccache.
configure() {
  local name=$1; shift
  cmake -S "$root" -B "$root/build/$name" -G Ninja \
    -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache "$@" >/dev/null
}

# build NAME [TARGET...]: builds the named targets of build/NAME, or all of them.
build() {
  local name=$1; shift
  local targets=()
  [ $# -gt 0 ] && targets=(--target "$@")
  cmake --build "$root/build/$name" -j "$jobs" "${targets[@]}"
}
