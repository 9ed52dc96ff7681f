#!/usr/bin/env bash
# A pharmacy's morning from the keyboard alone, in the real window: an X
# server of its own (Xvfb) with a window manager (openbox), the local demo
# supplier, and xdotool pressing keys (never the mouse). It updates the price
# list, filters it, adds five products with their quantities, sends the
# order, fetches the invoices, opens one, prices it, enters a retail price
# and the tag counts, and saves the price tags as a PDF from the preview.
# A screenshot is taken at every step (OUT/NN-step.png) to be looked at.
#
#   tools/keyboard-morning.sh [OUT]      (OUT: build/keyboard-morning)
#
# Exits 77 when Xvfb, openbox, xdotool or ImageMagick's import is missing,
# 0 when every step saw what it waited for, 1 otherwise. The X server, the
# demo servers and the client stop at the end (and after 15 minutes in any
# case); everything listens on the local machine only.
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${LOMERIN_BUILD_DIR:-$root/build}"
out="$(realpath -m "${1:-$build/keyboard-morning}")"
for tool in Xvfb openbox xdotool import pdftotext; do
  if ! command -v "$tool" >/dev/null; then
    echo "skipped: $tool is missing (apt-get install -y xvfb openbox xdotool imagemagick poppler-utils)"
    exit 77
  fi
done
for f in Lomerin Update updater/lomerin-sign tools/demo/offered/Lomerin; do
  if [ ! -x "$build/$f" ]; then
    echo "build first: $build/$f is missing (bash tools/build.sh)"
    exit 1
  fi
done

rm -rf "$out"
mkdir -p "$out/home/Documents"
work="$out/work"
log="$out/steps.log"
: >"$log"
pids=()
cleanup() {
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null; done
  wait 2>/dev/null
}
trap cleanup EXIT

# The X server picks a free display and tells it on a descriptor.
exec 3>"$out/display"
timeout 900 Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp >"$out/xvfb.log" 2>&1 &
pids+=($!)
exec 3>&-
for _ in $(seq 50); do [ -s "$out/display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -1 "$out/display")"
timeout 900 openbox >"$out/openbox.log" 2>&1 &
pids+=($!)
sleep 1

failures=0
n=0
say() { echo "$*" | tee -a "$log"; }
shot() {
  n=$((n + 1))
  local name
  name=$(printf '%02d-%s.png' "$n" "$1")
  sleep 0.6
  import -window root "$out/$name"
  say "  screenshot $name; active window: $(xdotool getactivewindow getwindowname 2>/dev/null)"
}
# Waits until the active window's title starts with $1 (at most $2 seconds).
active() {
  local want="$1" limit="${2:-20}" title=""
  for _ in $(seq $((limit * 5))); do
    title=$(xdotool getactivewindow getwindowname 2>/dev/null)
    [[ "$title" == "$want"* ]] && return 0
    sleep 0.2
  done
  say "  FAILED: waited for the window \"$want\", the active one is \"$title\""
  failures=$((failures + 1))
  return 1
}
key() { xdotool key --delay 120 "$@"; sleep 0.4; }
typed() { xdotool type --delay 90 "$1"; sleep 0.4; }
main="Lomerin-Клиент"
# Answers the messages and questions over the main window with their default
# button (Enter), a screenshot of each, until the main window is active.
answer() {
  local title
  for k in 1 2 3 4 5 6; do
    sleep 1.5
    title=$(xdotool getactivewindow getwindowname 2>/dev/null)
    [[ "$title" == "$main"* ]] && return 0
    shot "$1-$k"
    key Return
  done
  active "$main"
}

say "The client against the demo supplier on $DISPLAY"
HOME="$out/home" LANG=ru_RU.UTF-8 timeout 900 /usr/bin/python3 "$root/tools/demo/demo_supplier.py" \
  --work "$work" --build "$build" --lines 300 --accept-after 3 -- "$work/program/Lomerin" \
  >"$out/demo.log" 2>&1 &
pids+=($!)

say "1. First start: the demo pharmacy's code is offered; Enter takes it"
active "Регистрация клиента" 60 && shot registration
key Return
active "$main" && shot main-window

say "2. F5: the price list is updated"
key F5
active "Lomerin" 60
answer price-updated
shot price-list

say "3. Shift+Tab from the grid to the filter, a name typed, Enter back to the grid"
key shift+Tab
typed "аспирин"
shot filtered
key Return

say "4. Five products: Enter adds the row to the order, the quantity is typed"
for i in 1 2 3 4 5; do
  [ "$i" -gt 1 ] && key Down
  key Return
  active "Текущий заказ" || break
  typed "5"
  [ "$i" -eq 5 ] && shot "order-line-$i"
  key Return
  active "$main" || break
done
key F8
active "Текущий заказ" && shot current-order
key Escape
active "$main"

say "5. Ctrl+Enter sends the order after the question"
key ctrl+Return
active "Lomerin"
# The question, a warning on the quantities if any, the message of the sending.
answer order-sending

say "6. F6: the invoices are fetched"
key F6
sleep 3
answer invoices-fetched

say "7. Ctrl+Tab twice: the invoices, the grid ready; Enter opens the first"
key ctrl+Tab ctrl+Tab
shot invoice-list
key Return
shot invoice-lines

say "8. F9 prices the invoice"
key F9
# A message over the grid (if the pricing says something) is closed.
answer pricing
shot priced

say "9. To the retail price column with the arrows; Enter opens \"Ввод цены\""
# Наименование is current; the retail price is further right.
for column in $(seq 12); do
  key Right
done
shot retail-column
key Return
sleep 1
shot price-entry
title=$(xdotool getactivewindow getwindowname 2>/dev/null)
if [[ "$title" != "$main"* ]]; then
  typed "999"
  key Return
  # A question after the price (below cost, over the cap) takes its default.
  answer price-question
fi
shot retail-entered

say "10. F2 on the tag count column (three to the right), on two lines"
key Right Right Right
key F2
sleep 1
shot tag-count
typed "3"
key Return
key Down
key F2
sleep 1
typed "2"
key Return
shot tags-set

say "11. Ctrl+T: the price tags in the preview; End, Home, Ctrl+= and Ctrl+0"
key ctrl+t
active "Ценники" 20 && shot tags-preview
key End
shot preview-end
key Home ctrl+equal ctrl+equal
shot preview-zoomed
key ctrl+0
shot preview-fit-width

say "12. Ctrl+P: the print dialog offers the file with its whole name; Esc"
key ctrl+p
sleep 2
shot print-dialog
key Escape
sleep 1

say "13. Ctrl+S: saved as PDF in the documents folder; the message names the file"
key ctrl+s
sleep 2
shot save-dialog
key Return
sleep 2
shot saved-message
key Return
key Escape
sleep 1
shot back-in-window

say "14. Ctrl+Shift+Tab to the order history; Shift+Tab back to the end date, typed over"
key ctrl+shift+Tab
shot order-history
for _ in 1 2 3 4 5 6 7; do key shift+Tab; done
key Home
typed "31.01.2027"
key Return
shot typed-date

pdf=$(find "$out/home" -name '*.pdf' | head -1)
if [ -n "$pdf" ]; then
  say "The PDF: $pdf ($(pdftotext "$pdf" - | grep -c .) lines of text)"
else
  say "FAILED: no PDF was saved"
  failures=$((failures + 1))
fi
# The window is closed from the keyboard too.
key alt+F4
sleep 2
say "Steps that failed: $failures; screenshots in $out"
[ "$failures" -eq 0 ]
