#!/usr/bin/env bash
# Installs the desktop entry of the program into the user's applications
# folder and makes it the handler of "tallowmere:" links:
#   install-desktop-entry.sh <program file>
# Uses $XDG_DATA_HOME (default ~/.local/share) and $XDG_CONFIG_HOME (default
# ~/.config) like the desktop does.
set -euo pipefail
program=$(realpath "$1")
data_home=${XDG_DATA_HOME:-$HOME/.local/share}
apps=$data_home/applications
mkdir -p "$apps"
# Exec quoting of desktop entries: a plain path as it is (simple launchers
# such as xdg-open's own do not read quotes); any other path in double
# quotes, with ", `, $ and \ escaped by a backslash (and that backslash
# doubled once more, since the value itself is an escaped string).
if [[ $program =~ ^[A-Za-z0-9/._+-]+$ ]]; then
  quoted=$program
else
  quoted=\"$(printf '%s' "$program" | sed -e 's/[\\"`$]/\\\\&/g')\"
fi
entry=$apps/com.brannoway.app.desktop
cat >"$entry.tmp" <<ENTRY
[Desktop Entry]
Type=Application
Name=Brannoway
Comment=Personal finance and FIRE planning
Exec=$quoted %u
Terminal=false
Categories=Office;Finance;
MimeType=x-scheme-handler/tallowmere;
StartupNotify=true
ENTRY
mv "$entry.tmp" "$entry"
if command -v xdg-mime >/dev/null 2>&1; then
  xdg-mime default com.brannoway.app.desktop x-scheme-handler/tallowmere
fi
if command -v update-desktop-database >/dev/null 2>&1; then
  update-desktop-database "$apps" >/dev/null 2>&1 || true
fi
