#!/usr/bin/env bash
# The fuzz targets of fuzz/ (libFuzzer, clang, AddressSanitizer and
# UndefinedBehaviorSanitizer; the fuzz preset).
#
#   tools/fuzz.sh [SECONDS] [TARGET...]   runs each target (all by default) for
#                                         SECONDS (default 60), one after another
#   tools/fuzz.sh --replay                runs every kept regression input once
#
# A run starts from the target's working corpus (build/fuzz/corpus/<target>,
# kept between runs), the seeds made from the fixtures and the sealing tool
# (build/fuzz/seeds/<target>), the committed seeds (fuzz/seeds/<target>) and
# the regression inputs. An input that finds a fault (a crash, a sanitizer
# report, a leak, a time-out, running out of memory) is copied into
# fuzz/regressions/<target>/, which the ordinary tests replay: commit it with
# the mend. The script ends with 1 when a run found a fault.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
targets_all=(ticket_file ticket_xml schedule_line registry profile command_line services host_ini clock_state document_server)

tools/install-deps.sh fuzz
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j"$(nproc)" >/dev/null
bin=build/fuzz/fuzz

if [[ "${1:-}" == --replay ]]; then
  for target in "${targets_all[@]}"; do
    inputs=(fuzz/regressions/"$target"/*)
    [[ -e "${inputs[0]}" ]] || continue
    echo "== $target: replaying ${#inputs[@]} inputs"
    "$bin/fuzz_$target" -close_fd_mask=2 "${inputs[@]}" 2>&1 | tail -n 3
  done
  exit 0
fi

seconds=60
if [[ "${1:-}" =~ ^[0-9]+$ ]]; then
  seconds=$1
  shift
fi
targets=("$@")
((${#targets[@]})) || targets=("${targets_all[@]}")

# ---- Seeds made from the fixtures and by the sealing tool --------------------
seeds=build/fuzz/seeds
rm -rf "$seeds"
mkdir -p "$seeds"/{ticket_file,ticket_xml,schedule_line}
seal=build/fuzz/hostcare-seal
cp tests/fixtures/tickets/*.ticket "$seeds/ticket_file/"
"$seal" auth "$seeds/ticket_file" 2 0 --name sealed- --key SEALED-
"$seal" auth "$seeds/ticket_file" 1 0 --name no-key- --no-key
"$seal" auth "$seeds/ticket_file" 1 0 --name corrupt- --corrupt
cp tests/fixtures/tickets/*.xml "$seeds/ticket_xml/"
# Schedule files as they are (first byte odd); records whose layers the
# target seals itself are among the committed seeds.
for file in tests/fixtures/schedules/*/Schedule.csv; do
  name=$(basename "$(dirname "$file")")
  { printf '\001'; cat "$file"; } > "$seeds/schedule_line/$name.csv"
done
"$seal" schedule "$seeds/sealed.csv" REF- 1 3 --selector a
{ printf '\001'; cat "$seeds/sealed.csv"; } > "$seeds/schedule_line/sealed.csv"
rm "$seeds/sealed.csv"

# ---- The runs --------------------------------------------------------------------
found=0
for target in "${targets[@]}"; do
  [[ -f "fuzz/$target.cpp" ]] || { echo "no fuzz target $target" >&2; exit 2; }
  corpus=build/fuzz/corpus/$target
  findings=build/fuzz/findings/$target
  mkdir -p "$corpus" "$findings" "fuzz/regressions/$target"
  inputs=("$corpus")
  for extra in "$seeds/$target" "fuzz/seeds/$target" "fuzz/regressions/$target"; do
    [[ -d "$extra" ]] && inputs+=("$extra")
  done
  echo "== $target: ${seconds}s"
  rm -f "$findings"/*
  set +e
  "$bin/fuzz_$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -close_fd_mask=2 \
    -print_final_stats=1 -artifact_prefix="$root/$findings/" "${inputs[@]}" > "$findings.log" 2>&1
  status=$?
  set -e
  grep -E '^(stat::number_of_executed_units|stat::peak_rss_mb|#[0-9]+ +DONE)' "$findings.log" || true
  kept=0
  for finding in "$findings"/*; do
    [[ -e "$finding" ]] || continue
    cp "$finding" "fuzz/regressions/$target/"
    echo "FOUND: fuzz/regressions/$target/$(basename "$finding") (log: $findings.log)"
    kept=1
    found=1
  done
  if ((status != 0 && kept == 0)); then
    echo "the run ended with $status and kept no input (log: $findings.log)"
    found=1
  fi
done
exit "$found"
