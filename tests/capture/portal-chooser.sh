#!/bin/sh
# The screen-cast portal's output chooser in the test session (see wayland-session.sh):
# stands for the desktop's dialog. Logs the call, then answers what
# $RECPLAY_WL_DIR/chooser.answer says: an output's name, or "refuse" (the person
# cancels); without that file, the first output offered.
dir="${RECPLAY_WL_DIR:?}"
outputs="$(cat)"
echo "asked: $(echo "$outputs" | tr '\n' ' ')" >>"$dir/chooser.log"
answer="$(cat "$dir/chooser.answer" 2>/dev/null)"
case "$answer" in
refuse) exit 1 ;;
"") echo "$outputs" | head -n 1 ;;
*) echo "$answer" ;;
esac
