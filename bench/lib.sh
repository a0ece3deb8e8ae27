# shellcheck shell=bash
# Helpers shared by the whole-app benchmarks (sourced, after tests/lib/e2e_app.sh).
#
# bench_prime_returning_user VORN   one start of the app that shows the
#                                   what's-new window (showing it marks the
#                                   edition seen in the page's storage), then
#                                   a clean stop: the next start is that of a
#                                   returning user who has seen it, with the
#                                   HUB alone
# bench_whats_new_up                the what's-new window (440 x 380) shows
# tree_of PID                       PID and every process below it, one a line
# private_kib PID                   Private_Clean + Private_Dirty in KiB
# pss_of PID                        Pss in KiB
# proc_label PID                    the process's name, with Chromium's
#                                   process type (renderer, gpu-process,
#                                   utility:network) where it has one
# task_ticks PIDS...                "pid tid ticks thread-name" for every thread
# thread_cpu_report BEFORE AFTER MINUTES
#                                   per process, its threads by name (the
#                                   threads of one name summed), CPU seconds
#                                   per audio minute, largest first
# smaps_split PID                   "group pss-kib private-kib" per kind of
#                                   mapping, largest PSS first
# smaps_report PIDS...              smaps_split of each process, as lines
# min_median                        of numbers on stdin: "min X, median Y"

bench_whats_new_up() {
  local id
  for id in $(xdotool search --onlyvisible --name '^Vorn$' 2>/dev/null); do
    xwininfo -id "$id" | awk '/Width:/ {w=$NF} /Height:/ {h=$NF} END {exit !(w == 440 && h == 380)}' && return 0
  done
  return 1
}

bench_prime_returning_user() {
  local vorn=$1 log=$e2e_dir/prime.log pid
  VORN_E2E_SOCKET='' "$vorn" >"$log" 2>&1 &
  pid=$!
  wait_for 120 bench_whats_new_up || { kill -TERM "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; fail "the first start showed no what's new (see $log)"; }
  sleep 3  # the page's storage reaches the disk
  kill -TERM "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}

tree_of() {
  local queue=("$1") pid
  while ((${#queue[@]})); do
    pid=${queue[0]} queue=("${queue[@]:1}")
    [[ -d /proc/$pid ]] || continue
    echo "$pid"
    # shellcheck disable=SC2207  # pids are words
    queue+=($(cat /proc/"$pid"/task/*/children 2>/dev/null))
  done
}

private_kib() {
  [[ -r /proc/$1/smaps_rollup ]] || { echo 0; return 0; }
  awk '/^Private_(Clean|Dirty):/ { s += $2 } END { print s + 0 }' /proc/"$1"/smaps_rollup 2>/dev/null || true
}
pss_of() { awk '/^Pss:/ { print $2 }' /proc/"$1"/smaps_rollup 2>/dev/null || echo 0; }

proc_label() {
  local comm type sub
  [[ -r /proc/$1/cmdline ]] || { echo gone; return 0; }
  comm=$(tr ' ' _ 2>/dev/null </proc/"$1"/comm) || comm=gone
  type=$({ tr '\0 ' '\n\n' </proc/"$1"/cmdline; } 2>/dev/null | sed -n 's/^--type=//p' | head -n1 || true)
  sub=$({ tr '\0 ' '\n\n' </proc/"$1"/cmdline; } 2>/dev/null | sed -n 's/^--utility-sub-type=\([a-z_]*\)\..*/\1/p' | head -n1 || true)
  echo "$comm${type:+:$type}${sub:+:$sub}"
}

task_ticks() {
  local pid task tid
  for pid in "$@"; do
    for task in /proc/"$pid"/task/*; do
      tid=${task##*/}
      [[ $tid == '*' ]] && continue
      # utime and stime are fields 14 and 15, after the name (which may hold blanks).
      awk -v pid="$pid" -v tid="$tid" -v name="$(tr ' ' _ 2>/dev/null </proc/"$pid"/task/"$tid"/comm)" \
        '{ sub(/^.*\) /, ""); print pid, tid, $12 + $13, name }' /proc/"$pid"/task/"$tid"/stat 2>/dev/null || true
    done
  done
}

thread_cpu_report() {
  local before=$1 after=$2 minutes=$3 labels=$e2e_dir/labels.$RANDOM pid
  for pid in $(awk '{print $1}' "$after" | sort -un); do echo "$pid $(proc_label "$pid")"; done >"$labels"
  # A thread that started meanwhile counts from zero; one that ended is lost.
  awk -v hz="$(getconf CLK_TCK)" -v m="$minutes" '
    FILENAME == ARGV[1] { label[$1] = $2; next }
    FILENAME == ARGV[2] { b[$2] = $3; next }
    # A process that has ended since is named by its main thread.
    $1 == $2 && label[$1] == "gone" { label[$1] = $4 " (ended)" }
    { s = ($3 - b[$2]) / hz; key = $1 SUBSEP $4; cpu[key] += s; n[key]++; total[$1] += s }
    END {
      for (k in cpu) { split(k, p, SUBSEP); printf "%012.4f\t%s (%s)\t%s x%d\t%.3f\n", total[p[1]], label[p[1]], p[1], p[2], n[k], cpu[k] / m }
    }' "$labels" "$before" "$after" |
    sort -t$'\t' -k1,1r -k2,2 -k4,4gr | awk -F'\t' -v m="$minutes" '
      $2 != last { printf "  %s: %.3f s per minute\n", $2, $1 / m; last = $2 }
      $4 > 0 { printf "    %-24s %s s per minute\n", $3, $4 }'
  rm -f "$labels"
}

smaps_split() {
  awk -v exe="$(readlink /proc/"$1"/exe 2>/dev/null)" '
    /^[0-9a-f]+-[0-9a-f]+ / {
      path = ""; for (i = 6; i <= NF; i++) path = path (i > 6 ? " " : "") $i
      if (path == "") g = "anon"
      else if (path == "[heap]") g = "heap"
      else if (path ~ /^\[stack/) g = "stacks"
      else if (path ~ /^\[anon:/) g = path
      else if (path ~ /^\[/) g = "kernel [vdso, vvar]"
      else if (path ~ /^\/dev\/dri\//) g = "GL: /dev/dri"
      else if (path ~ /^\/memfd:/) g = "memfd"
      else if (path ~ /^\/dev\/shm\//) g = "/dev/shm"
      else if (path ~ /libwebkit/) g = "code: libwebkit*"
      else if (path ~ /libjavascriptcore/) g = "code: libjavascriptcore*"
      else if (path ~ /(libLLVM|libgallium|_dri\.so|swrast|libGL|libEGL|libgbm|libvulkan|libGLES)/) g = "code: GL (Mesa, LLVM)"
      else if (path == exe) g = "code: the executable"
      else if (path ~ /\.so(\.[0-9.]+)?( \(deleted\))?$/) g = "code: other libraries"
      else g = "mapped files (fonts, data)"
      next
    }
    /^Pss:/ { pss[g] += $2 }
    /^Private_(Clean|Dirty):/ { priv[g] += $2 }
    END { for (k in pss) if (pss[k] > 0 || priv[k] > 0) printf "%d\t%d\t%s\n", pss[k], priv[k], k }
  ' /proc/"$1"/smaps 2>/dev/null | sort -rn
}

smaps_report() {
  local pid
  for pid in "$@"; do
    [[ -r /proc/$pid/smaps ]] || continue
    echo "  $(proc_label "$pid") ($pid), PSS / private MiB by mapping:"
    smaps_split "$pid" | awk -F'\t' '{ printf "    %-30s %7.1f / %7.1f\n", $3, $1 / 1024, $2 / 1024 }' || true
  done
}

min_median() {
  sort -n | awk '{ v[NR] = $1 } END {
    if (!NR) { print "no runs"; exit }
    printf "min %.1f, median %.1f", v[1], (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
