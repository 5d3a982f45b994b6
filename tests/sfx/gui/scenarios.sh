# The scenarios of run.sh (sourced by it): each builds its self-extracting
# file, drives it, and checks the transcript and the files.
# shellcheck shell=bash

temp_folder="$(wine_run cmd /c echo %TEMP% | tr -d '\r')\\"

# Steps the scenarios share.  Each step is a driver command and the
# reply it must give.
start_sfx() { # NAME [FOLDER]: start NAME.exe in FOLDER (default: the fixtures)
    printf 'start %s "%s"\n= started\n' "$(win "${2:-$fx}")" "$(win "$fx/$1.exe")"
}
click() { printf 'click %s\n= click %s\n' "$1" "$1"; }
extract_to() { # FOLDER: typed into the folder field, then Extract
    printf 'settext 101 %s\n= settext 101\n' "$(win "$1")"
    click 1
}
answer_box() { # QUERY TEXT [BUTTONS [ANSWER]]: the box that matches, answered
    printf 'box %s\n= box "%s" %s\nanswer %s\n= answered %s\n' "$1" "$2" "${3:-OK}" "${4:-OK}" "${4:-OK}"
}
# Start NAME.exe and wait for the main dialog with its default caption.
open_main() {
    start_sfx "$1"
    printf 'window #32770 *\n= window #32770 "Calbrix 自解壓縮程式"\n'
}
# Leave with Close; the program ends well.
close_main="$(click 2)
exit
= exit 0"
# The completion message answered and the end.
completed="$(answer_box 完成 "所有的檔案已經解壓縮完成。")
exit
= exit 0"

# ---- the main dialog as it opens, About, Close ----------------------------
make_sfx opening info.zip --caption "更新程式" --folder 'C:\Out\' --options 0x03
scenario opening <<EOF
$(start_sfx opening)
window #32770 *
= window #32770 "更新程式"
get 101 text
= 101 text = C:\Out\\
get 1007 visible
= 1007 visible = 0
get 302 visible
= 302 visible = 0
lines 301
= line 0: a.txt
= line 1: marker.exe
= line 2: sub/
= line 3: sub/b.txt
= lines 4
selected 301
= selected 0 1 2 3
get 503 check
= 503 check = 1
get 501 check
= 501 check = 0
$(click 103)
$(answer_box '"關於 Calbrix 自解壓縮程式..."' "Calbrix 自解壓縮程式 1.0<CR><LF><CR><LF>這個自解壓縮 Zip 壓縮檔是由 Calbrix 自解壓縮程式所建立。<CR><LF><CR><LF>要取得更多有關 Calbrix 的資訊，請觀看 :<CR><LF>www.calbrix.example<CR><LF><CR><LF>特別感謝於 :<CR><LF>- 解壓縮引擎小組 (inflate@calbrix.example)<CR><LF>- 加密相容性測試 (crypto@calbrix.example)<CR><LF>- 繁體中文介面 (big5@calbrix.example)<CR><LF>- 安裝程式整合 (setup@calbrix.example)<CR><LF><CR><LF>致謝於 :<CR><LF>- 測試志工 (test@calbrix.example)<CR><LF>- 文件小組 (docs@calbrix.example)<CR><LF>- 使用者支援 (support@calbrix.example)<CR><LF>- 圖示設計 (icon@calbrix.example)<CR><LF>- 發行管理 (release@calbrix.example)")
$close_main
EOF
result opening $?

# ---- Extract, the completion message, the command with "><" in both parts --
out="$work/case/run/out"
make_sfx run info.zip --folder "$(win "$out")" --command '><marker.exe|><a.txt x' --options 0x01
scenario run <<EOF
$(open_main run)
get 101 text
= 101 text = $(win "$out")\\
get 1007 text
= 1007 text = 解壓縮完成之後，  run : marker.exe a.txt x
get 1007 check
= 1007 check = 1
$(click 1)
$completed
EOF
status=$?
await_marker "$out/marker.txt"
check run content "$out/marker.txt" "args=$(win "$out")\\a.txt x
cwd=$(win "$out")" || status=1
check run content "$out/a.txt" "alpha" && check run content "$out/sub/b.txt" "bravo" || status=1
result run $status

# ---- the run check box unticked: nothing runs ------------------------------
out="$work/case/norun/out"
make_sfx norun info.zip --folder "$(win "$out")" --command '><marker.exe' --options 0x81
scenario norun <<EOF
$(open_main norun)
get 1007 text
= 1007 text = 解壓縮完成之後，  run : marker.exe 
$(click 1007)
wait 1007 check 0
= 1007 check = 0
$(click 1)
exit
= exit 0
EOF
status=$?
sleep 1
check norun absent "$out/marker.txt" && check norun content "$out/a.txt" "alpha" || status=1
result norun $status

# ---- default folders: "><", a registry reference, none ---------------------
make_sfx tempdir py.zip --folder '><'
wine_run reg add 'HKCU\Software\SfxGuiTest' /v InstallDir /t REG_SZ /d 'C:\Apps;D:\Other' /f >/dev/null 2>&1
make_sfx registry py.zip --folder 'HKCU\Software\SfxGuiTest\InstallDir|Data'
make_sfx regmissing py.zip --folder 'HKCU\Software\SfxGuiTest\Missing|Data'
make_sfx nofolder py.zip
for c in "tempdir:$temp_folder" "registry:C:\\Apps\\Data" "regmissing:$temp_folder" "nofolder:$(win "$work/case")"; do
    name="${c%%:*}" want="${c#*:}"
    scenario "$name" <<EOF
$(start_sfx "$name" "$work/case")
window #32770 *
= window #32770 "Calbrix 自解壓縮程式"
get 101 text
= 101 text = $want
$close_main
EOF
    result "folder $name" $?
done

# ---- automatic extraction: no message, the dialog closes itself -------------
out="$work/case/auto/out"
make_sfx auto 7z.zip --folder "$(win "$out")" --options 0x40
scenario auto <<EOF
$(start_sfx auto)
exit
= exit 0
EOF
status=$?
check auto content "$out/a.txt" "alpha" && check auto content "$out/sub/b.txt" "bravo" || status=1
result auto $status

# ---- member selection; list 302 when the option is clear; hidden choice ---
out="$work/case/select/out"
make_sfx select info.zip --folder "$(win "$out")" --options 0x02
scenario select <<EOF
$(open_main select)
select 301 0 0
= select 301 0 0
select 301 1 0
= select 301 1 0
selected 301
= selected 2 3
$(click 1)
$completed
EOF
status=$?
check select absent "$out/a.txt" && check select absent "$out/marker.exe" &&
    check select content "$out/sub/b.txt" "bravo" || status=1
result select $status

out="$work/case/view/out"
make_sfx view py.zip --folder "$(win "$out")" --options 0x04
scenario view <<EOF
$(open_main view)
get 301 visible
= 301 visible = 0
get 302 visible
= 302 visible = 1
lines 302
= line 0: a.txt
= line 1: c.txt
= lines 2
nocontrol 501
= nocontrol 501
nocontrol 502
= nocontrol 502
nocontrol 503
= nocontrol 503
nocontrol 509
= nocontrol 509
$(click 1)
box 完成
= box "所有的檔案已經解壓縮完成。" OK
get 301 visible
= 301 visible = 1
get 302 visible
= 302 visible = 0
answer OK
= answered OK
exit
= exit 0
EOF
status=$?
check view content "$out/a.txt" "alpha from python" && check view [ -f "$out/c.txt" ] || status=1
result view $status

# ---- existing files: Ask (Yes, No, "do not ask again"), Skip, Overwrite ----
# py.zip holds a.txt and c.txt; both exist with old contents beforehand.
old_files() { mkdir -p "$1" && printf 'old a\r\n' > "$1/a.txt" && printf 'old c\r\n' > "$1/c.txt"; }
new_c="$(python3 -c 'print("charlie\n" * 50, end="")')"

# name, option byte, the answers to the questions about a.txt and c.txt
# (1 Yes, 2 No, "+" with "do not ask again" ticked, "-" no question), the
# contents afterwards, the radio button checked afterwards.
while read -r name options first second a_after c_after radio; do
    out="$work/case/$name/out"
    old_files "$out"
    make_sfx "$name" py.zip --options "$options"
    steps=""
    for answer in $first $second; do
        [ "$answer" = - ] && continue
        file=a.txt
        [ -n "$steps" ] && file=c.txt
        button="${answer%+}"
        tick=""
        [ "$answer" != "$button" ] && tick=$'click 401\n= click 401\nwait 401 check 1\n= 401 check = 1\n'
        steps+="window #32770 確認覆寫之...
= window #32770 \"確認覆寫之...\"
get 101 text
= 101 text = $file... 已經存在，要覆寫它嗎？
${tick}box 確認覆寫之...
= box \"\" OK CANCEL
answer $button
= answered $button
"
    done
    scenario "$name" <<EOF
$(open_main $name)
$(extract_to "$out")
$steps
box 完成
= box "所有的檔案已經解壓縮完成。" OK
window #32770 "Calbrix 自解壓縮程式"
= window #32770 "Calbrix 自解壓縮程式"
get $radio check
= $radio check = 1
answer OK
= answered OK
exit
= exit 0
EOF
    status=$?
    want_a="old a" want_c="old c"
    [ "$a_after" = new ] && want_a="alpha from python"
    [ "$c_after" = new ] && want_c="$new_c"
    check "$name" content "$out/a.txt" "$want_a" && check "$name" content "$out/c.txt" "$want_c" || status=1
    result "overwrite $name" $status
done <<'TABLE'
ask-yes-no        0     1   2   new old 503
ask-no-yes        0     2   1   old new 503
ask-always-yes    0     1+  -   new new 501
ask-always-no     0     2+  -   old old 502
skip              0x10  -   -   old old 502
overwrite         0x08  -   -   new new 501
TABLE

# ---- passwords: Info-ZIP (check byte from the time), 7-Zip (from the CRC) ---
# Each archive holds a.txt and sub/b.txt encrypted with "secret".  The
# dialog has no Cancel: closing it does nothing.  Three wrong answers for
# a member end the extraction, which leaves the dialog open.
password_step() { # ANSWER: a password, "" for none, close: close, then right
    printf 'window #32770 輸入密碼...\n= window #32770 "輸入密碼..."\n'
    if [ "$1" = close ]; then
        printf 'close\n= close\nrunning\n= running\nget 101 visible\n= 101 visible = 1\n'
        set -- secret
    fi
    [ -n "$1" ] && printf 'settext 101 %s\n= settext 101\n' "$1"
    # OK through "answer", which waits until this dialog is gone: the next
    # one has the same caption.
    printf 'box 輸入密碼...\n= box "" OK\nanswer OK\n= answered OK\n'
}
for archive in enc-info enc-7z; do
    make_sfx "$archive" "$archive.zip" --options 0x02
    # name: the answers given, then "done" (extracted) or "left" (not)
    while read -r name outcome answers; do
        name="$archive-$name"
        out="$work/case/$name/out"
        steps=""
        for a in $answers; do
            [ "$a" = '""' ] && a=""
            steps+="$(password_step "$a")"$'\n'
        done
        if [ "$outcome" = done ]; then
            ending="$completed"
        else
            ending=$'window #32770 "Calbrix 自解壓縮程式"\n= window #32770 "Calbrix 自解壓縮程式"\nwait 1 enabled 1\n= 1 enabled = 1\nselected 301\n= selected 0 1\n'"$close_main"
        fi
        scenario "$name" <<EOF
$(open_main $archive)
$(extract_to "$out")
$steps
$ending
EOF
        status=$?
        if [ "$outcome" = done ]; then
            check "$name" content "$out/a.txt" "alpha" && check "$name" content "$out/sub/b.txt" "bravo" || status=1
        else
            check "$name" absent "$out/a.txt" || status=1
        fi
        result "password $name" $status
    done <<'TABLE'
right   done  secret
wrong   done  wrong secret
close   done  close
empty   left  "" "" ""
three   left  wrong wrong2 wrong3
TABLE
done

# ---- the start message: OK/Cancel and Yes/No, both answers -----------------
# kind, answer, then whether the main dialog follows.
while IFS='|' read -r kind answer buttons dialog; do
    name="message-$kind-$answer"
    make_sfx "$name" py.zip --caption "更新程式" --message "請先關閉其他程式。" --message-kind "$kind"
    if [ "$dialog" = yes ]; then
        ending=$'window #32770 更新程式\n= window #32770 "更新程式"\n'"$close_main"
    else
        ending=$'exit\n= exit 1\nnowindow #32770 更新程式\n= nowindow'
    fi
    scenario "$name" <<EOF
$(start_sfx $name)
box 更新程式
= box "請先關閉其他程式。" $buttons
answer $answer
= answered $answer
$ending
EOF
    result "start message $kind $answer" $?
done <<'TABLE'
1|OK|OK CANCEL|yes
1|CANCEL|OK CANCEL|no
2|YES|YES NO|yes
2|NO|YES NO|no
0|OK|OK|yes
TABLE

# ---- a damaged download: header signature, cut short, a byte appended -------
make_sfx whole py.zip
python3 - "$fx" <<'PY'
import sys
fx = sys.argv[1]
data = open(fx + "/whole.exe", "rb").read()
bad = bytearray(data)
bad[40960] ^= 0xFF                                   # "MPV" no more
open(fx + "/badheader.exe", "wb").write(bytes(bad))
open(fx + "/cut.exe", "wb").write(data[:-100])       # an interrupted download
open(fx + "/appended.exe", "wb").write(data + b"\0")  # one byte too many
open(fx + "/stubonly.exe", "wb").write(data[:40962])  # not even a header
PY
while IFS='|' read -r name caption text; do
    scenario "$name" <<EOF
$(start_sfx $name)
box "$caption"
= box "$text" OK
answer OK
= answered OK
exit
= exit 1
EOF
    result "damaged $name" $?
done <<'TABLE'
badheader|錯誤 ..|不正確的檔案大小，請試著再下載一次這個檔案。
stubonly|錯誤 ..|不正確的檔案大小，請試著再下載一次這個檔案。
cut|錯誤...|不正確的檔案大小，請試著再重新下載這個檔案。
appended|錯誤...|不正確的檔案大小，請試著再重新下載這個檔案。
TABLE

# ---- a member whose CRC fails never replaces the file that is there -------
out="$work/case/crc/out"
mkdir -p "$out"
printf 'old version\r\n' > "$out/a.txt"
make_sfx crc crc.zip --folder "$(win "$out")" --options 0x08
scenario crc <<EOF
$(open_main crc)
$(click 1)
$(answer_box 錯誤... "選取的檔案無法獲得解壓縮。")
window #32770 *
= window #32770 "Calbrix 自解壓縮程式"
wait 1 enabled 1
= 1 enabled = 1
selected 301
= selected 0
$close_main
EOF
status=$?
check crc content "$out/a.txt" "old version" && check crc [ "$(ls "$out")" = a.txt ] || status=1
result "crc over an existing file" $status

# ---- a name that climbs out of the destination is refused -----------------
out="$work/case/dotdot/out"
make_sfx dotdot dotdot.zip --folder "$(win "$out")"
scenario dotdot <<EOF
$(open_main dotdot)
$(click 1)
box 錯誤...
= box "無效的檔案名稱。<CR><LF>..\\evil.txt" OK
answer OK
= answered OK
$(answer_box 錯誤... "選取的檔案無法獲得解壓縮。")
$close_main
EOF
status=$?
check dotdot content "$out/good.txt" "inside" && check dotdot absent "$work/case/dotdot/evil.txt" &&
    check dotdot absent "$work/case/evil.txt" || status=1
result "dotdot refused" $status

# ---- a command that cannot be started is reported ----------------------------
out="$work/case/missing/out"
make_sfx missing py.zip --folder "$(win "$out")" --command '><setup.exe|/s' --options 0x81
scenario missing <<EOF
$(open_main missing)
get 1007 text
= 1007 text = 解壓縮完成之後，  run : setup.exe s
$(click 1)
box 錯誤...
= box "無法執行這個命令：<CR><LF>$(win "$out")\\setup.exe" OK
answer OK
= answered OK
exit
= exit 0
EOF
result "command not started" $?

# ---- an INF file installed through rundll32 and setupapi --------------------
out="$work/case/inf/out"
prefix="${UPDATEKIT_WINEPREFIX:-${HOME:-/tmp}/.cache/updatekit-wine}"
installed="$prefix/drive_c/windows/sfxinf/payload.txt"
rm -f "$installed"
make_sfx inf inf.zip --folder "$(win "$out")" --command '><setup.inf' --options 0x81
scenario inf <<EOF
$(open_main inf)
get 1007 text
= 1007 text = 解壓縮完成之後，  install : setup.inf 
$(click 1)
exit
= exit 0
EOF
status=$?
await_marker "$installed"
check inf content "$installed" "installed by setupapi" || status=1
result "inf install" $status

# ---- the folder browser's " 新增 " and the new-folder dialog ---------------
# The browser opens on the desktop; " 新增 " closes it as OK does and
# leads to "DLGNEW" for a folder under the one chosen.
prefix="${UPDATEKIT_WINEPREFIX:-${HOME:-/tmp}/.cache/updatekit-wine}"
make_sfx newfolder py.zip --folder 'C:\Before'
desktop="$(wine_run cmd /c echo %USERPROFILE% | tr -d '\r')"'\Desktop\'
rm -rf "$prefix/drive_c/users/"*/Desktop/sfxnew
# name, the new folder's name ("-": Cancel), the field afterwards
while IFS='|' read -r name typed; do
    if [ "$typed" = - ]; then
        steps=$'click 2\n= click 2'
        after='C:\Before'
    elif [ "$typed" = 'x:y' ]; then
        steps=$'settext 3002 x:y\n= settext 3002\nclick 1\n= click 1\nbox Error..\n= box "Error in directory .." OK\nanswer OK\n= answered OK\nclick 2\n= click 2'
        after='C:\Before'
    else
        steps="settext 3002 $typed
= settext 3002
click 1
= click 1"
        after="$desktop$typed"
    fi
    scenario "newfolder-$name" <<EOF
$(open_main newfolder)
$(click 775)
window #32770 "解壓縮到 :"
= window #32770 "解壓縮到 :"
get 1277 text
= 1277 text =  新增 
command 1277
= command 1277
window #32770 建立子目錄
= window #32770 "建立子目錄"
get 3001 text
= 3001 text = $desktop
$steps
window #32770 "Calbrix 自解壓縮程式"
= window #32770 "Calbrix 自解壓縮程式"
wait 101 text $after
= 101 text = $after
$close_main
EOF
    status=$?
    if [ "$name" = created ]; then
        made="$prefix/drive_c/${desktop#C:\\}sfxnew"
        check "new folder $name" [ -d "${made//\\//}" ] || status=1
    fi
    result "new folder $name" $status
done <<'TABLE'
created|sfxnew
colon|x:y
cancel|-
TABLE
