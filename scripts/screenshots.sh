#!/usr/bin/env bash
# Takes a picture of every page of the program under Xvfb and saves them as
# screenshots/pageN-<name>.png, with the developer tool lindora-screenshots
# (tools/), which it builds first.
# The online page is pictured after a real run: lindora-engines (the local
# stand-ins of the online engines) serves a small glossary, and the program,
# configured with throwaway credentials for it, translates a demo text first.
# Usage: scripts/screenshots.sh [build-dir]   (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S . -B "$build" -G Ninja
fi
cmake --build "$build" --target lindora-screenshots lindora-engines lindora-translated lindora-dictd

out="$PWD/screenshots"
mkdir -p "$out"
# A private runtime directory (the single-instance lock lives there, so a running
# copy does not stop this one) and a configuration of our own.
tmp=$(mktemp -d)
engines_pid=
translated_pid=
dictd_pid=
cleanup() {
    for pid in $engines_pid $translated_pid $dictd_pid; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    rm -rf "$tmp"
}
trap cleanup EXIT

# The port a service started with --port 0 names in its first "listening on" line
# (lindora-engines names its HTTP port first); the log and a failure when it does
# not start within 10 s.
listening_port() {
    local port
    for _ in $(seq 100); do
        port=$(sed -n 's/.*listening on 127\.0\.0\.1:\([0-9]*\) (.*/\1/p' "$2" | head -n 1)
        if [ -n "$port" ]; then
            echo "$port"
            return 0
        fi
        sleep 0.1
    done
    echo "screenshots: $1 did not start" >&2
    cat "$2" >&2
    return 1
}

# The stand-ins on a free port, with a glossary of the demo's terms.
sqlite3 "$tmp/terms.sqlite" <data/terms-schema.sql
sqlite3 "$tmp/terms.sqlite" <<'SQL'
INSERT INTO 词汇表 (单词, 词义, 语种, 类别, 地域) VALUES
  ('machine translation', '机器翻译', '英语', '通用', '中国大陆'), ('helps', '帮助', '英语', '通用', '中国大陆'),
  ('translators', '译员', '英语', '通用', '中国大陆'), ('work', '工作', '英语', '通用', '中国大陆'),
  ('faster', '更快', '英语', '通用', '中国大陆'), ('server', '服务器', '英语', '通用', '中国大陆'),
  ('keeps', '保存', '英语', '通用', '中国大陆'), ('terminology database', '术语库', '英语', '通用', '中国大陆'),
  ('every', '每个', '英语', '通用', '中国大陆'), ('project', '项目', '英语', '通用', '中国大陆'),
  ('please', '请', '英语', '通用', '中国大陆'), ('check', '检查', '英语', '通用', '中国大陆'),
  ('network settings', '网络设置', '英语', '通用', '中国大陆'), ('before', '之前', '英语', '通用', '中国大陆'),
  ('you', '您', '英语', '通用', '中国大陆'), ('start', '开始', '英语', '通用', '中国大陆'),
  ('online', '在线', '英语', '通用', '中国大陆'), ('engines', '引擎', '英语', '通用', '中国大陆'),
  ('answer', '回答', '英语', '通用', '中国大陆'), ('each', '每个', '英语', '通用', '中国大陆'),
  ('paragraph', '段落', '英语', '通用', '中国大陆'), ('good morning', '早上好', '英语', '通用', '中国大陆');
SQL
cat > "$tmp/lindora.ini" <<'INI'
; throwaway credentials, known only to the stand-ins started here
[youdao]
app_key = 0123456789abcdef
app_secret = DemoYoudaoSecretNotReal000000000
[iflytek]
app_id = 0a1b2c3d
api_key = 00112233445566778899aabbccddeeff
api_secret = DemoIflytekSecretNotReal00000000
[tencent]
secret_id = AKIDDemoTencentSecretIdNotReal000000
secret_key = DemoTencentFirstKeyNotReal000000
retry_secret_key = DemoTencentRetryKeyNotReal000000
[baidu]
app_id = 20240000000000001
secret_key = DemoBaiduKeyNotReal0
INI
"$build/services/engines/lindora-engines" --port 0 --config "$tmp/lindora.ini" \
    --database "$tmp/terms.sqlite" 2>"$tmp/engines.log" &
engines_pid=$!
port=$(listening_port lindora-engines "$tmp/engines.log")
for service in youdao iflytek tencent baidu; do
    key=url
    [ "$service" = youdao ] && key=api_url
    sed -i "s|^\[$service\]\$|[$service]\n$key = http://127.0.0.1:$port|" "$tmp/lindora.ini"
done
sed -i "s|^\[youdao\]\$|[youdao]\nweb_url = http://127.0.0.1:$port|" "$tmp/lindora.ini"
# The text page translates the same text through lindora-translated over that glossary.
"$build/services/translated/lindora-translated" --port 0 --database "$tmp/terms.sqlite" \
    2>"$tmp/translated.log" &
translated_pid=$!
translation_port=$(listening_port lindora-translated "$tmp/translated.log")
printf '[translation]\nport = %s\n' "$translation_port" >>"$tmp/lindora.ini"
# The dictionary page and the home page against lindora-dictd over a copy of the
# seed terminology that the build made.
"$build/services/dictd/lindora-dictd" --port 0 --database "$tmp/dictionary.sqlite" \
    --seed "$build/data/terms.sqlite" 2>"$tmp/dictd.log" &
dictd_pid=$!
dictionary_port=$(listening_port lindora-dictd "$tmp/dictd.log")
printf '[dictionary]\nport = %s\n' "$dictionary_port" >>"$tmp/lindora.ini"
printf '%s\n\n%s\n%s\n\n%s\n' \
    "Machine translation helps translators work faster." \
    "The server keeps a terminology database for every project." \
    "Please check the network settings before you start." \
    "Good morning: online engines answer each paragraph." >"$tmp/online.txt"

XDG_RUNTIME_DIR="$tmp" XDG_CONFIG_HOME="$tmp/config" LINDORA_CONFIG="$tmp/lindora.ini" \
    xvfb-run -a -s "-screen 0 1280x900x24" "$build/tools/lindora-screenshots" "$tmp/shots" "$tmp/online.txt"

names=(home text convert dictionary batch search settings online)
for n in 1 2 3 4 5 6 7 8; do
    mv "$tmp/shots/page$n.png" "$out/page$n-${names[$((n - 1))]}.png"
done

# The batch page after a real run: its end-to-end widget test exports a folder
# of mixed documents through lindora-translated and saves the window.
if [ ! -x "$build/tests/batch/batch_ui_tests" ]; then
    cmake --build "$build" --target batch_ui_tests
fi
XDG_RUNTIME_DIR="$tmp" QT_QPA_PLATFORM=xcb LINDORA_SCREENSHOT_DIR="$out" \
    xvfb-run -a -s "-screen 0 1280x900x24" "$build/tests/batch/batch_ui_tests" \
    --gtest_filter='BatchEndToEndUiTest.*' >/dev/null
# The text page after "专 业": its widget test checks a translation against
# lindora-dictd over a small terminology and saves the window; and after an export
# that sent the paragraphs the user corrected to the server's memory.
if [ ! -x "$build/tests/translate/translate_ui_tests" ]; then
    cmake --build "$build" --target translate_ui_tests
fi
XDG_RUNTIME_DIR="$tmp" QT_QPA_PLATFORM=xcb LINDORA_SCREENSHOT_DIR="$out" \
    xvfb-run -a -s "-screen 0 1280x900x24" "$build/tests/translate/translate_ui_tests" \
    --gtest_filter='TermCheckPageTest.ListsTheMissingTermFirst*:TextPageTest.ExportHandsTheParagraphsTheUserCorrected*' >/dev/null
# The home page with the dictionary down and the translation server up, the network
# test with the translation server down (both against listeners of the tests on free
# ports), and the folder picker in Qt's Chinese.
for target in app_ui_tests ui_ui_tests; do
    if [ ! -x "$build/tests/${target%%_*}/$target" ]; then
        cmake --build "$build" --target "$target"
    fi
done
XDG_RUNTIME_DIR="$tmp" QT_QPA_PLATFORM=xcb LINDORA_SCREENSHOT_DIR="$out" \
    xvfb-run -a -s "-screen 0 1280x900x24" "$build/tests/app/app_ui_tests" \
    --gtest_filter='HomePageStatesTest.Both*:SettingsPageTest.ANetworkTestAgainstLoopback*' >/dev/null
XDG_RUNTIME_DIR="$tmp" QT_QPA_PLATFORM=xcb LINDORA_SCREENSHOT_DIR="$out" \
    xvfb-run -a -s "-screen 0 1280x900x24" "$build/tests/ui/ui_ui_tests" \
    --gtest_filter='QtDialogsTest.TheFolderPicker*' >/dev/null
echo "screenshots: $(ls "$out"/*.png | wc -l) pictures in $out"
