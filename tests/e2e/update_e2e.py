#!/usr/bin/env python3
"""The shipped arrangement end to end, under Wine.

Versions 1 and 2 of a small application (generated here, with a folder
and a file whose Big5 names hold 0x5C trail bytes) become one update.exe
the way a vendor makes it, with `updatekit build`: the payload from the
two folders, attached to lodram.exe, that lodram.exe in a ZIP, the ZIP
appended to sfxstub.exe with a header whose default folder is the
installation's registry value and whose command starts lodram.exe from
the folder just written.

Each case is an installation found through that registry value (set with
"reg add", as an installer would have): update.exe is started, Extract is
pressed in the stub's dialog, the stub writes lodram.exe into the folder
and starts it, and the driver follows it to lodram's window and log.

  - version 1: patched at once, no question; the files are version 2
    byte for byte with version 2's times, the replaced files are in the
    backup folder as they were, the success message ends the log; run
    again, it finds everything up to date and the backups stay;
  - version 1 with one file changed by the user: the start-up run finds
    no fitting place (MsgNoTargetFound); Apply runs the logged check,
    which names that file (MsgRequiredNoSource) and refuses the patch
    (MsgDoesNotFit) before anything is touched;
  - a version the patch does not know: the same refusal, nothing changed.

Every case checks both exit codes and that the private temporary folder
is left empty.  The driver machinery, the log texts already spelt out for
lodram's own GUI tests and the transcript comparison come from
tests/lodram/lodram_gui.py.

  update_e2e.py --updatekit EXE --uidriver EXE --wine-run SCRIPT
                [--only NAME] [--keep]

Needs DISPLAY (Xvfb) and, normally, UPDATEKIT_WINEPREFIX: scripts/test.sh
provides both.
"""
import argparse
import os
import random
import shutil
import sys
import tempfile
import time
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'lodram'))
import lodram_gui as gui  # noqa: E402  (the shared driver machinery and texts)
from lodram_gui import win, lines_of, trees_equal, IDLE, IDLE_SEEN  # noqa: E402

# ---- lodram's messages this test reads, by their names in the table ----

MsgCheckingTarget = gui.CHECKING
MsgTestsOk = gui.TESTS_OK
MsgApplied = gui.SUCCESS
MsgNoTargetFound = gui.NOT_APPLICABLE           # the box's text
MsgNoTargetFoundLines = gui.NOT_APPLICABLE_LINES  # the same in the log
MsgDoesNotFit = gui.CANNOT_APPLY_TO
MsgRequiredNoSource = ['(no matching source)',
                       "Error, cannot create new file, but patched software won't work without it."]
ERROR_CAPTION = gui.ERROR_CAPTION

# The stub's texts.
COMPLETED_CAPTION = '完成'
COMPLETED = '所有的檔案已經解壓縮完成。'
EXTRACT = 1        # the Extract button of the stub's main dialog
FOLDER_FIELD = 101

# ---- the sample application ---------------------------------------------

# 許, 功 and 蓋 end in the byte 0x5C in Big5: a name scan that takes it
# for a folder separator cuts these names in the middle of a character.
BIG5_FOLDER = '文件'
BIG5_FILE = BIG5_FOLDER + '/許功蓋.txt'
NEW_FILE = BIG5_FOLDER + '/新功能.txt'

CAPTION = 'Orvend 2.0 更新程式'
INFO = 'Orvend 2.0 更新：許功蓋'
REGISTRY_KEY = 'Software\\UpdateKitE2E\\Orvend'
REGISTRY_VALUE = 'InstallDir'
BACKUP = 'backup'
# Version 2's files carry this time (even seconds: MS-DOS times have a
# resolution of two); lodram stamps what it writes with it.
V2_TIME = 1735700000


def binary(size, seed):
    rng = random.Random(seed)
    return bytes(rng.randrange(64) for _ in range(size))


def next_binary(old, seed):
    """Inserted, deleted and scattered changed bytes, as a rebuild makes."""
    rng = random.Random(seed)
    out = bytearray(old[:5000]) + bytes(rng.randrange(256) for _ in range(700)) + old[5000:]
    del out[30000:32000]
    for i in range(0, len(out), 997):
        out[i] = (out[i] + 1) & 0xFF
    return bytes(out)


def write_tree(root, files, mtime=None):
    for name, data in files.items():
        path = os.path.join(root, *name.split('/'))
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, 'wb') as f:
            f.write(data)
        if mtime is not None:
            os.utime(path, (mtime, mtime))


def sample_versions():
    """Versions 0 (which the update does not know), 1 and 2."""
    app0 = binary(60000, 1)
    app1 = next_binary(app0, 2)
    v0 = {
        'readme.txt': b'Orvend 0.9\r\n',
        'bin/app.dat': app0,
        'license.txt': b'Licensed to the user.\r\n',
        BIG5_FILE: '許功蓋 0.9\r\n'.encode('utf-8'),
    }
    v1 = dict(v0)
    v1.update({
        'readme.txt': b'Orvend 1.0\r\nFirst release.\r\n',
        'bin/app.dat': app1,
        BIG5_FILE: '許功蓋 1.0：說明\r\n'.encode('utf-8'),
    })
    v2 = dict(v1)
    v2.update({
        'readme.txt': b'Orvend 2.0\r\nFirst release.\r\nFaster start.\r\n',
        'bin/app.dat': next_binary(app1, 3),
        BIG5_FILE: '許功蓋 2.0：說明與範例\r\n'.encode('utf-8'),
        NEW_FILE: '新功能：自動更新\r\n'.encode('utf-8'),
    })
    return v0, v1, v2


# The files version 2 replaces (their version-1 copies go to the backup
# folder) and the log of the apply pass, in the payload's record order.
REPLACED = ['bin/app.dat', 'readme.txt', BIG5_FILE]


def record_name(name):
    return name.replace('/', '\\')


APPLY_PASS = (['', MsgTestsOk, '']
              + ['Patching file "%s": (ok)' % record_name(n) for n in REPLACED]
              + ['Writing embedded file "%s".' % record_name(NEW_FILE), '', MsgApplied])


# ---- building update.exe ----------------------------------------------------


class Build:
    """Makes the sample's trees and update.exe from them once."""

    def __init__(self, ctx):
        self.ctx = ctx
        self.dir = os.path.join(ctx.root, 'build')
        self.v0, self.v1, self.v2 = sample_versions()
        self.trees = {}
        for name, files in (('v0', self.v0), ('v1', self.v1), ('v2', self.v2)):
            self.trees[name] = os.path.join(self.dir, name)
            write_tree(self.trees[name], files, V2_TIME if name == 'v2' else None)
        self.backup = os.path.join(self.dir, 'expected-backup')
        write_tree(self.backup, {n: self.v1[n] for n in REPLACED})
        self.update = os.path.join(self.dir, 'update.exe')
        self.make_update()

    def make_update(self):
        """The vendor's one command, with its defaults for everything the
        test does not name: the default folder is the registry value, the
        command starts lodram.exe from there with that folder as its
        target, a patcher left by an earlier update is overwritten
        without a question."""
        info = os.path.join(self.dir, 'info.txt')
        with open(info, 'w', encoding='utf-8') as f:
            f.write(INFO)
        r = self.ctx.wine(os.path.abspath(self.ctx.args.updatekit), 'build',
                          '--old', win(self.trees['v1']), '--new', win(self.trees['v2']),
                          '-o', win(self.update), '--info', win(info),
                          '--registry', REGISTRY_KEY, REGISTRY_VALUE, '--caption', CAPTION)
        if r.returncode != 0:
            sys.exit('updatekit build failed: %s' % (r.stdout + r.stderr).decode(errors='replace'))


# ---- the cases -----------------------------------------------------------------

def install(s, build, version, folder='許功蓋 Orvend'):
    """A copy of an installed version, registered where update.exe and
    lodram look for it; returns its folder."""
    target = s.path(folder)
    shutil.copytree(build.trees[version], target)
    r = s.ctx.wine('reg', 'add', 'HKLM\\' + REGISTRY_KEY, '/v', REGISTRY_VALUE, '/t', 'REG_SZ',
                   '/d', win(target), '/f')
    if r.returncode != 0:
        sys.exit('reg add failed: %s' % r.stderr.decode(errors='replace'))
    return target


def extracted(s, build, target):
    """The stub's part, as the user sees it: the dialog with the folder
    from the registry, Extract, the completion message, its end; then the
    driver follows the lodram.exe it started."""
    script = [
        'start %s "%s"' % (win(s.dir), win(build.update)),
        'window #32770 *',
        'get %d text' % FOLDER_FIELD,
        'click %d' % EXTRACT,
        'box ' + COMPLETED_CAPTION,
        'answer OK',
        'exit',
        'child lodram.exe',
        'window "Orvend GUI" *',
    ]
    expected = [
        'started',
        'window #32770 "%s"' % CAPTION,
        '%d text = %s\\' % (FOLDER_FIELD, win(target)),
        'click %d' % EXTRACT,
        'box "%s" OK' % COMPLETED, 'answered OK',
        'exit 0',
        'child lodram.exe',
        gui.window_line(),
    ]
    return script, expected


def check_extracted(s, build, target):
    """The stub wrote the member as update.exe carries it, read here by
    Python's zipfile (which finds the archive behind the stub)."""
    with zipfile.ZipFile(build.update) as z, open(os.path.join(target, 'lodram.exe'), 'rb') as f:
        if f.read() != z.read('lodram.exe'):
            s.fail('the extracted lodram.exe is not the one update.exe carries')


def unchanged(s, target, want_tree):
    if not trees_equal(want_tree, target, ignore=['lodram.exe']):
        s.fail('%s changed' % target)
    if os.path.exists(os.path.join(target, BACKUP)):
        s.fail('a backup folder appeared though nothing was patched')


def version_1_updated(s, build):
    """Found through the registry, patched at once without a question: the
    files are version 2 byte for byte with version 2's times; the backup
    folder holds version 1 of every replaced file; exit codes 0."""
    target = install(s, build, 'v1')
    script, expected = extracted(s, build, target)
    s.drive(script + [
        'wait #2 visible 0', IDLE,
        'nobox *',
        'lines #6',
        'get #4 text',
        'get #5 text',
        'click #1',
        'exit',
    ], expected + ['#2 visible = 0', IDLE_SEEN, 'nobox']
       + lines_of([MsgCheckingTarget.format(win(target))] + APPLY_PASS)
       + ['#4 text = ' + win(target), '#5 text = ' + INFO, 'click #1', 'exit 0'])
    check_extracted(s, build, target)
    if not trees_equal(build.trees['v2'], target, ignore=['lodram.exe', BACKUP]):
        s.fail('the installation is not version 2')
    for name in build.v2:
        stamp = os.stat(os.path.join(target, *name.split('/'))).st_mtime
        if name in REPLACED + [NEW_FILE] and abs(stamp - V2_TIME) > 0:
            s.fail('%s has the time %d, not version 2\'s %d' % (name, stamp, V2_TIME))
    if not trees_equal(build.backup, os.path.join(target, BACKUP)):
        s.fail('the backup folder does not hold exactly version 1 of the replaced files')
    s.temp_empty()
    run_again(s, build, target)


def run_again(s, build, target):
    """The user runs update.exe a second time: every patched file is found
    up to date and left alone, so the backups of version 1 stay; the
    embedded file is written again, its former copy going to the backup
    folder like any file it replaces."""
    script, expected = extracted(s, build, target)
    s.drive(script + [
        'wait #2 visible 0', IDLE,
        'lines #6',
        'click #1',
        'exit',
    ], expected + ['#2 visible = 0', IDLE_SEEN]
       + lines_of([MsgCheckingTarget.format(win(target)), '', MsgTestsOk, '']
                  + ['Patching file "%s": (ok, already updated)' % record_name(n) for n in REPLACED]
                  + ['Writing embedded file "%s".' % record_name(NEW_FILE), '', MsgApplied])
       + ['click #1', 'exit 0'])
    if not trees_equal(build.trees['v2'], target, ignore=['lodram.exe', BACKUP]):
        s.fail('a second run changed version 2')
    backup = s.path('expected-backup-again')
    shutil.copytree(build.backup, backup)
    write_tree(backup, {NEW_FILE: build.v2[NEW_FILE]})
    if not trees_equal(backup, os.path.join(target, BACKUP)):
        s.fail('after a second run the backup folder is not version 1 of the replaced files '
               'and the former embedded file')
    s.temp_empty()


def refused(s, build, target, check_lines):
    """Start-up run: no fitting place (the registry's folder and the ones
    in it fail the silent test), MsgNoTargetFound.  Apply: the logged check
    pass, check_lines, then MsgDoesNotFit.  Exit closes with 0."""
    script, expected = extracted(s, build, target)
    refusal = MsgDoesNotFit.format(win(target))
    s.drive(script + [
        'box ' + ERROR_CAPTION,
        'answer OK', IDLE,
        'lines #6',
        'click #2',
        'box ' + ERROR_CAPTION,
        'answer OK', IDLE,
        'lines #6',
        'get #2 visible',
        'click #1',
        'exit',
    ], expected + ['box "%s" OK' % MsgNoTargetFound, 'answered OK', IDLE_SEEN]
       + lines_of([MsgCheckingTarget.format(win(target))] + MsgNoTargetFoundLines)
       + ['click #2', 'box "%s" OK' % refusal, 'answered OK', IDLE_SEEN]
       + lines_of([MsgCheckingTarget.format(win(target))] + check_lines + [refusal])
       + ['#2 visible = 1', 'click #1', 'exit 0'])
    check_extracted(s, build, target)
    s.temp_empty()


def user_modified_file(s, build):
    """Version 1 with the Big5-named file changed by the user: the check
    names it and refuses the whole patch, so the user's file and every
    other file stay as they were (no file is replaced before the check
    has passed)."""
    target = install(s, build, 'v1')
    changed = os.path.join(target, *BIG5_FILE.split('/'))
    with open(changed, 'ab') as f:
        f.write('使用者的筆記\r\n'.encode('utf-8'))
    want = s.path('want')
    shutil.copytree(target, want)
    refused(s, build, target,
            ['Checking patchinfo for file "%s": (ok)' % record_name(n) for n in REPLACED[:2]]
            + ['Checking patchinfo for file "%s": %s' % (record_name(BIG5_FILE), MsgRequiredNoSource[0]),
               MsgRequiredNoSource[1]])
    unchanged(s, target, want)


def unknown_version(s, build):
    """An installation of version 0, which the update was not made for:
    the first file without a source is named, the patch refused, nothing
    changed.  A patcher an earlier update left there is replaced without
    a question."""
    target = install(s, build, 'v0')
    with open(os.path.join(target, 'lodram.exe'), 'wb') as f:
        f.write(b'MZ a patcher from an earlier update')
    refused(s, build, target,
            ['Checking patchinfo for file "%s": %s' % (record_name(REPLACED[0]), MsgRequiredNoSource[0]),
             MsgRequiredNoSource[1]])
    unchanged(s, target, build.trees['v0'])


CASES = [version_1_updated, user_modified_file, unknown_version]


def main():
    parser = argparse.ArgumentParser()
    for name in ('updatekit', 'uidriver', 'wine-run'):
        parser.add_argument('--' + name, required=True)
    parser.add_argument('--only', help='run only the case with this name')
    parser.add_argument('--keep', action='store_true', help='keep the work folder')
    args = parser.parse_args()
    if not os.environ.get('DISPLAY'):
        sys.exit('update_e2e: no DISPLAY (run under Xvfb, as scripts/test.sh does)')

    root = tempfile.mkdtemp(prefix='update-e2e.')
    ctx = gui.Context(args, root)
    try:
        ctx.keep_wineserver()
        started = time.time()
        build = Build(ctx)
        gui.print_outcome('build update.exe', True, started)
        gui.run_scenarios(ctx, CASES, args.only, build)
    finally:
        ctx.wine('reg', 'delete', 'HKLM\\' + REGISTRY_KEY, '/f')
        gui.leave_work_folder(root, args.keep)
    return gui.report(ctx)


if __name__ == '__main__':
    sys.exit(main())
