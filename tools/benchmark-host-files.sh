#!/usr/bin/env bash
# How the sandbox's host files scale: services.txt with many service lines
# (hostcare-sc query of the last one, which reads the whole table), and a
# large host.ini (hostcare-sc query, whose service calls and clock readings
# each ask host.ini for a setting). Not a test: it prints figures.
#   tools/benchmark-host-files.sh
# Environment:
#   LINES_LIST="10000 100000 1000000 2000000"   services.txt sizes
#   INI_MB=100                                    host.ini size in megabytes
#   SC=path                                       another hostcare-sc to measure
#   BENCH_HOST=dir                                where the host is laid out
set -euo pipefail
cd "$(dirname "$0")/.."
lines_list=${LINES_LIST:-10000 100000 1000000 2000000}
ini_mb=${INI_MB:-100}
if [[ -z ${SC:-} ]]; then
  cmake --preset default >/dev/null
  cmake --build --preset default -j2 --target hostcare-sc >/dev/null
  sc=$PWD/build/default/hostcare-sc
else
  sc=$(realpath "$SC")
fi
host=${BENCH_HOST:-$PWD/build/benchmark-host-files}
rm -rf "$host"
mkdir -p "$host"
export HOSTCARE_SANDBOX=$host

# Wall seconds and peak memory (kB) of one query.
measure() {
  /usr/bin/time -f '%e %M' "$sc" query "$1" 2>&1 >/dev/null | tail -1
}

echo "services.txt lines	seconds	peak kB"
for lines in $lines_list; do
  awk -v n="$lines" 'BEGIN { for (i = 1; i <= n; i++) printf "Svc%07d running auto\n", i }' > "$host/services.txt"
  read -r seconds peak < <(measure "$(printf 'Svc%07d' "$lines")")
  printf '%s\t%s\t%s\n' "$lines" "$seconds" "$peak"
done

printf 'Svc running auto\n' > "$host/services.txt"
{
  printf '[Clock]\r\nSpeed=instant\r\n[Host]\r\nComputerName=BENCH\r\n'
  awk -v mb="$ini_mb" 'BEGIN { line = sprintf("Key%%08d=%0100d\r\n", 0, 0); n = mb * 1048576 / 115;
                               for (i = 1; i <= n; i++) printf "Key%08d=%0100d\r\n", i, i }'
} > "$host/host.ini"
read -r seconds peak < <(measure Svc)
printf 'host.ini %s MB\t%s\t%s\n' "$(( $(stat -c %s "$host/host.ini") / 1048576 ))" "$seconds" "$peak"
