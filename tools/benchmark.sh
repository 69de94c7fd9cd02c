#!/usr/bin/env bash
# How fast Expirex sweeps a large ticket store, against the floor of what a
# sweep must do (tools/floor/sweep_floor.c), that floor with the decryption
# and parse of the libraries (sweep-floor-libraries) and `find -delete`, each
# on its own fresh copy of the same store, in paired rounds.
#   tools/benchmark.sh [N]     N auth and N master tickets (default 50000)
# Half of each directory is past the keeping limit; a tenth of the old auth
# tickets are referenced by job schedules. Not a test: it prints figures.
#
# Environment:
#   ROUNDS=5          rounds; each runs every program once, in rotating order
#   BASELINE=path     another expirex build, measured in the same rounds
#   SCALE_N=20000     store of the reference-scaling table (0: no table)
#   SCALE_REFERENCES="0 1000 10000 100000"   its schedule reference counts
#   SCALE_ROUNDS=3    rounds of the reference-scaling table
#   CALLS=1           also count the system calls of one run of each (strace)
#   INSTRUCTIONS=1    also count the user-space instructions of one run of
#                     each (valgrind): a CPU figure that other load on the
#                     machine does not move
#   BENCH_HOST=dir    where the host and its store are laid out
#   LISTING_SIZES="10000 200000 1000000"   directory sizes of the listing-scaling
#                     table: one sandbox listing of each (listing-scale), its
#                     time per name and peak memory ("": no table)
#   LISTING_ROUNDS=3  rounds of the listing-scaling table
set -euo pipefail
cd "$(dirname "$0")/.."
n=${1:-${N:-50000}}
rounds=${ROUNDS:-5}
baseline=${BASELINE:-}
scale_n=${SCALE_N:-20000}
scale_references=${SCALE_REFERENCES:-0 1000 10000 100000}
scale_rounds=${SCALE_ROUNDS:-3}
listing_sizes=${LISTING_SIZES-10000 200000 1000000}
listing_rounds=${LISTING_ROUNDS:-3}
tools/install-deps.sh benchmark
cmake --preset default >/dev/null
cmake --build --preset default -j"$(nproc)" --target expirex hostcare-seal sweep-floor sweep-floor-libraries \
  listing-scale >/dev/null
seal=build/default/hostcare-seal
expirex=$PWD/build/default/expirex
floor=$PWD/build/default/sweep-floor
libraries=$PWD/build/default/sweep-floor-libraries
if [[ -n $baseline ]]; then
  baseline=$(realpath "$baseline")
  [[ -x $baseline ]] || { echo "BASELINE $baseline is no program" >&2; exit 2; }
fi

host=${BENCH_HOST:-$PWD/build/benchmark-host}
pine="$host/drives/c/Oak/var/common/pine_ticket"
template="$host/store-template"
master_dir="$host/drives/c/Suite/Master"
keeping_limit=4

# The host: registry, settings, and an empty place for the store.
make_host() {
  rm -rf "$host"
  mkdir -p "$host/drives/c/Suite/log" "$pine" "$master_dir/LPQ" "$master_dir/LPN" "$master_dir/HMX2"
  printf '%s\r\n' 'Windows Registry Editor Version 5.00' '' \
    '[HKEY_LOCAL_MACHINE\SOFTWARE\KELDA\SuiteBase]' '"INSTALLDIR"="C:\\Suite"' '' \
    '[HKEY_LOCAL_MACHINE\SOFTWARE\KELDA\SuiteBase\Common\Log]' '"LogRoot"="C:\\Suite\\log"' '' \
    '[HKEY_LOCAL_MACHINE\SOFTWARE\KELDA\OakCommon2]' '"InstallDir"="C:\\Oak"' > "$host/HKLM.reg"
  printf '%s\r\n' '[TICKET_CLEANUP]' "KeepingLimit=$keeping_limit" 'AuthReference=0' > "$host/drives/c/Suite/Expirex.ini"
}

# The store template: count auth and count master tickets, half of each old;
# a tenth of the old auth tickets carry the keys REF-000001 and on, which the
# schedules reference.
make_store() {
  local count=$1 old young referenced unreferenced
  old=$((count / 2)); young=$((count - old)); referenced=$((old / 10)); unreferenced=$((old - referenced))
  rm -rf "$template"
  mkdir -p "$template/auth" "$template/master"
  "$seal" auth "$template/auth" "$unreferenced" 10 --name old- --key OLD-
  "$seal" auth "$template/auth" "$referenced" 10 --name referenced- --key REF-
  "$seal" auth "$template/auth" "$young" 1 --name young- --key NEW-
  "$seal" master "$template/master" "$old" 10 --name old-
  "$seal" master "$template/master" "$young" 1 --name young-
  sync
}

# Schedule files referencing the keys REF-000001 to REF-<count>, split over
# the three files and their three key types; keys past the store's
# referenced tickets name no ticket.
make_schedules() {
  local count=$1 third
  rm -f "$master_dir"/*/Schedule.csv
  third=$((count / 3))
  ((third > 0)) && "$seal" schedule "$master_dir/LPQ/Schedule.csv" REF- 1 "$third" --selector w
  ((third > 0)) && "$seal" schedule "$master_dir/LPN/Schedule.csv" REF- $((third + 1)) "$third" --selector a
  ((count - 2 * third > 0)) && "$seal" schedule "$master_dir/HMX2/Schedule.csv" REF- $((2 * third + 1)) \
    $((count - 2 * third)) --selector n
  return 0
}

fresh_store() {
  rm -rf "$pine" && cp -a "$template" "$pine" && rm -f "$host/drives/c/Suite/log/Expirex.log" && sync
}

# What a sweep left behind, as one digest of the sorted names.
store_digest() { find "$pine" -mindepth 1 -printf '%P\n' | LC_ALL=C sort | md5sum | cut -c1-12; }

# run PROGRAM: times one run on a fresh store; sets wall, user, sys, rss,
# digest and left.
run() {
  local program=$1 start end
  fresh_store
  start=$(date +%s.%N)
  case $program in
    expirex) HOSTCARE_SANDBOX=$host /usr/bin/time -f '%U %S %M' -o "$host/time" "$expirex" ;;
    baseline) HOSTCARE_SANDBOX=$host /usr/bin/time -f '%U %S %M' -o "$host/time" "$baseline" ;;
    floor) /usr/bin/time -f '%U %S %M' -o "$host/time" "$floor" "$pine" "$keeping_limit" referenced- ;;
    libraries) /usr/bin/time -f '%U %S %M' -o "$host/time" "$libraries" "$pine" "$keeping_limit" referenced- ;;
    find) /usr/bin/time -f '%U %S %M' -o "$host/time" find "$pine" -mindepth 1 -type f -delete ;;
  esac
  end=$(date +%s.%N)
  wall=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f", b - a }')
  read -r user sys rss < "$host/time"
  left=$(find "$pine" -mindepth 2 | wc -l)
  digest=$(store_digest)
}

median() { tr ' ' '\n' | grep . | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
minimum() { tr ' ' '\n' | grep . | sort -g | head -1; }

programs=(expirex floor libraries find)
[[ -n $baseline ]] && programs+=(baseline)

echo "== host in $host; $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg) (the machine may be shared)"
make_host
echo "== laying out $n auth and $n master tickets"
make_store "$n"
make_schedules $(((n / 2) / 10))
tickets=$((2 * n))

declare -A walls users syss rsss digests lefts ratio_floor ratio_libraries ratio_libraries_floor ratio_find \
  ratio_baseline
mismatch=0
for ((round = 1; round <= rounds; ++round)); do
  count=${#programs[@]}
  order=()
  for ((i = 0; i < count; ++i)); do order+=("${programs[$(((i + round - 1) % count))]}"); done
  line="round $round:"
  for p in "${order[@]}"; do
    run "$p"
    walls[$p]+=" $wall"; users[$p]+=" $user"; syss[$p]+=" $sys"; rsss[$p]+=" $rss"
    digests[$p,$round]=$digest; lefts[$p]=$left
    line+=" $p $wall s"
  done
  ratio_floor[$round]=$(awk -v e="${walls[expirex]##* }" -v f="${walls[floor]##* }" 'BEGIN { printf "%.3f", e / f }')
  ratio_libraries[$round]=$(awk -v e="${walls[expirex]##* }" -v f="${walls[libraries]##* }" 'BEGIN { printf "%.3f", e / f }')
  ratio_libraries_floor[$round]=$(awk -v e="${walls[libraries]##* }" -v f="${walls[floor]##* }" 'BEGIN { printf "%.3f", e / f }')
  ratio_find[$round]=$(awk -v e="${walls[expirex]##* }" -v f="${walls[find]##* }" 'BEGIN { printf "%.3f", e / f }')
  if [[ -n $baseline ]]; then
    ratio_baseline[$round]=$(awk -v e="${walls[expirex]##* }" -v f="${walls[baseline]##* }" 'BEGIN { printf "%.3f", e / f }')
    [[ ${digests[expirex,$round]} == "${digests[baseline,$round]}" ]] || mismatch=1
  fi
  [[ ${digests[expirex,$round]} == "${digests[floor,$round]}" ]] || mismatch=1
  [[ ${digests[expirex,$round]} == "${digests[libraries,$round]}" ]] || mismatch=1
  echo "$line"
done

echo
printf 'store: %d tickets (%d auth, %d master); expirex kept %d, deleted %d; %d rounds\n' \
  "$tickets" "$n" "$n" "${lefts[expirex]}" $((tickets - lefts[expirex])) "$rounds"
printf '%-9s %8s %8s %11s %8s %8s %13s %10s\n' "" "wall med" "wall min" "tickets/s" "user med" "sys med" \
  "user µs/tkt" "peak mem"
for p in "${programs[@]}"; do
  w=$(median <<< "${walls[$p]}"); wmin=$(minimum <<< "${walls[$p]}")
  u=$(median <<< "${users[$p]}"); s=$(median <<< "${syss[$p]}"); m=$(median <<< "${rsss[$p]}")
  awk -v p="$p" -v w="$w" -v wmin="$wmin" -v u="$u" -v s="$s" -v m="$m" -v t="$tickets" 'BEGIN {
    printf "%-9s %8.3f %8.3f %11.0f %8.2f %8.2f %13.2f %6.1f MiB\n", p, w, wmin, t / w, u, s, u * 1e6 / t, m / 1024 }'
done
ratios() {
  local -n values=$1
  printf '%s (median %.3f, min %.3f)' "$2" "$(median <<< "${values[*]}")" "$(minimum <<< "${values[*]}")"
}
echo "wall-time ratios of paired rounds:"
echo "  $(ratios ratio_floor 'expirex/floor')"
echo "  $(ratios ratio_libraries_floor 'libraries/floor')"
echo "  $(ratios ratio_libraries 'expirex/libraries')"
echo "  $(ratios ratio_find 'expirex/find')"
[[ -n $baseline ]] && echo "  $(ratios ratio_baseline 'expirex/baseline')"
if ((mismatch)); then
  echo "STORES DIFFER: expirex left another store than the floors${baseline:+ or the baseline}"
else
  echo "stores identical after expirex, the floors${baseline:+ and the baseline} in every round"
fi

if [[ ${CALLS:-0} == 1 ]]; then
  echo
  echo "== system calls per ticket (strace -c -f, one run each)"
  for p in expirex floor libraries ${baseline:+baseline}; do
    fresh_store
    case $p in
      expirex) HOSTCARE_SANDBOX=$host strace -c -f -o "$host/calls" "$expirex" ;;
      baseline) HOSTCARE_SANDBOX=$host strace -c -f -o "$host/calls" "$baseline" ;;
      floor) strace -c -f -o "$host/calls" "$floor" "$pine" "$keeping_limit" referenced- ;;
      libraries) strace -c -f -o "$host/calls" "$libraries" "$pine" "$keeping_limit" referenced- ;;
    esac
    total=$(awk '$NF == "total" { print $4 }' "$host/calls")
    top=$(awk 'NR > 2 && $1 !~ /^-/ && $NF != "total" { print $NF "=" $4 }' "$host/calls" |
      sort -t= -k2 -g -r | head -8 | tr '\n' ' ')
    awk -v p="$p" -v c="$total" -v t="$tickets" -v top="$top" 'BEGIN { printf "%-9s %5.2f per ticket  %s\n", p, c / t, top }'
  done
fi

if [[ ${INSTRUCTIONS:-0} == 1 ]]; then
  echo
  echo "== user-space instructions per ticket (callgrind, one run each)"
  for p in expirex libraries ${baseline:+baseline}; do
    fresh_store
    case $p in
      expirex) HOSTCARE_SANDBOX=$host valgrind --tool=callgrind --callgrind-out-file="$host/callgrind" "$expirex" 2>/dev/null ;;
      baseline) HOSTCARE_SANDBOX=$host valgrind --tool=callgrind --callgrind-out-file="$host/callgrind" "$baseline" 2>/dev/null ;;
      libraries) valgrind --tool=callgrind --callgrind-out-file="$host/callgrind" "$libraries" "$pine" "$keeping_limit" \
        referenced- 2>/dev/null ;;
    esac
    awk -v p="$p" -v t="$tickets" '/^summary:/ { printf "%-9s %9.0f per ticket (%.3g in all)\n", p, $2 / t, $2 }' "$host/callgrind"
  done
fi

if ((scale_n > 0)); then
  echo
  echo "== reference scaling: $scale_n auth and $scale_n master tickets, $scale_rounds rounds"
  make_store "$scale_n"
  scale_programs=(expirex)
  [[ -n $baseline ]] && scale_programs+=(baseline)
  printf '%-11s %-9s %9s %9s %9s %10s\n' references program "wall med" "wall min" "user med" "peak mem"
  for refs in $scale_references; do
    make_schedules "$refs"
    declare -A swall=() suser=() srss=()
    for ((round = 1; round <= scale_rounds; ++round)); do
      for ((i = 0; i < ${#scale_programs[@]}; ++i)); do
        p=${scale_programs[$(((i + round - 1) % ${#scale_programs[@]}))]}
        run "$p"
        swall[$p]+=" $wall"; suser[$p]+=" $user"; srss[$p]+=" $rss"
      done
    done
    for p in "${scale_programs[@]}"; do
      awk -v r="$refs" -v p="$p" -v w="$(median <<< "${swall[$p]}")" -v wmin="$(minimum <<< "${swall[$p]}")" \
        -v u="$(median <<< "${suser[$p]}")" -v m="$(median <<< "${srss[$p]}")" \
        'BEGIN { printf "%-11d %-9s %9.3f %9.3f %9.2f %6.1f MiB\n", r, p, w, wmin, u, m / 1024 }'
    done
  done
fi

if [[ -n $listing_sizes ]]; then
  echo
  echo "== listing scaling: one listing of a directory of empty files, $listing_rounds rounds"
  printf '%-9s %11s %11s %10s\n' names "wall med" "ns/name med" "peak mem"
  listed="$host/drives/c/Listed"
  for size in $listing_sizes; do
    mkdir -p "$listed/d$size"
    (cd "$listed/d$size" && seq -f "%07g-0123456789abcdef0123456789" 0 $((size - 1)) | xargs touch)
  done
  declare -A lwall=() lper=() lrss=()
  for ((round = 1; round <= listing_rounds; ++round)); do
    for size in $listing_sizes; do
      read -r _ seconds per rss < <(HOSTCARE_SANDBOX=$host build/default/listing-scale "C:\\Listed\\d$size")
      lwall[$size]+=" $seconds"; lper[$size]+=" $per"; lrss[$size]+=" $rss"
    done
  done
  for size in $listing_sizes; do
    awk -v n="$size" -v w="$(median <<< "${lwall[$size]}")" -v p="$(median <<< "${lper[$size]}")" \
      -v m="$(median <<< "${lrss[$size]}")" 'BEGIN { printf "%-9d %11.3f %11.0f %6.1f MiB\n", n, w, p, m }'
  done
  rm -rf "$listed"
fi
