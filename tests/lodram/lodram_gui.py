#!/usr/bin/env python3
"""lodram.exe driven under Wine, a table of scenarios.

Each scenario prepares folders, writes a script for uidriver.exe (see
tests/uidriver/README.md), runs it in the test's Wine prefix and compares
the driver's transcript line by line with the expected one; then it checks
the files the run left.  The expected texts are written out here as the
user reads them (the message table's wording), not taken from the sources.

Two scenarios run lodram.exe signed (tests/signing/sign.sh: a certificate
made for the run, osslsigncode): it still finds its payload before the
certificate, and one byte after the certificate leaves it without one.

Every scenario gives lodram a private temporary folder (TMP/TEMP) and
checks that it is empty afterwards: a run never leaves a work file behind,
whatever its outcome.

  lodram_gui.py --lodram EXE --patchtool EXE --uidriver EXE \
                --fixtures EXE --wine-run SCRIPT [--only NAME]

Needs DISPLAY (Xvfb) and, normally, UPDATEKIT_WINEPREFIX: scripts/test.sh
provides both.
"""
import argparse
import filecmp
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

# ---- texts as the user sees them --------------------------------------

NL = '<CR><LF>'
CHECKING = '檢查是否這升級程式能夠套用到〔{}〕...           '
TESTS_OK = 'Tests Ok. Now applying the patch.'
SUCCESS = '太好了，升級程式已套用成功了。'
QUESTION = '這升級程式能被套用到〔{}〕。你要套用升級程式嗎？'
QUESTION_CAPTION = '找到升級程式目標'
NOT_APPLICABLE = (NL + '這升級程式無法套用或你已拒絕作升級的要求。請使用〔瀏覽〕按鈕來選擇' + NL
                  + '目標軟體處，然後再按〔套用〕按鈕。')
NOT_APPLICABLE_LINES = ['', '這升級程式無法套用或你已拒絕作升級的要求。請使用〔瀏覽〕按鈕來選擇',
                        '目標軟體處，然後再按〔套用〕按鈕。']
CANNOT_APPLY_TO = '錯誤發生，升級程式不可以套用至〔{}〕。'
USAGE = 'Usage: Patchname [old] ' + NL + NL + 'old: path to older data' + NL
MOVE_DENIED = (NL + 'Error, access denied for moving this file to backup dir. Probably you' + NL
               + 'are trying to overwrite a file currently in use. Please close all programs' + NL
               + 'or reboot to make sure its not in use. Then apply the patch again!')
WRONG_VERSION = (NL + "Error, this version of Orvend can't apply this patch!" + NL
                 + 'Find matching version at http://{*}/tamrel/orvend191.htm')
CONFIRM_QUIT = 'Really quit and stop ongoing process?!'
ERROR_CAPTION = '錯誤'
TITLE = '升級套用程式使用了 Tamrel 技術 ({*})'
FILE_DIALOG_TITLE = '選擇要套用升級程式的目標:'

# The log of a run that applies the multi-file fixture: after message 33
# (and, for a run started with Apply, the logged check pass).
CHECK_PASS = [
    'Checking patchinfo for file "readme.txt": (ok)',
    'Checking patchinfo for file "bin\\app.dat": (ok)',
    'Skipping embedded file "文件\\新功能.txt".',
]
APPLY_PASS = [
    '',
    TESTS_OK,
    '',
    'Patching file "readme.txt": (ok)',
    'Patching file "bin\\app.dat": (ok)',
    'Writing embedded file "文件\\新功能.txt".',
    '',
    SUCCESS,
]

# A second run on a target that is already up to date.
RERUN = [
    'Checking patchinfo for file "readme.txt": (ok, already updated)',
    'Checking patchinfo for file "bin\\app.dat": (ok, already updated)',
    'Skipping embedded file "文件\\新功能.txt".',
    '',
    TESTS_OK,
    '',
    'Patching file "readme.txt": (ok, already updated)',
    'Patching file "bin\\app.dat": (ok, already updated)',
    'Writing embedded file "文件\\新功能.txt".',
    '',
    SUCCESS,
]

# A folder name whose Big5 trail bytes are 0x5C ("\"): a path scan that
# forgets them cuts the name in the middle of a character.
BIG5_FOLDER = '許功蓋 app'


def lines_of(log):
    out = ['line %d: %s' % (i, text) for i, text in enumerate(log)]
    return out + ['lines %d' % len(log)]


# ---- running ------------------------------------------------------------

class Context:
    def __init__(self, args, root):
        self.args = args
        self.root = root
        self.fixtures = os.path.join(root, 'fixtures')
        self.failures = []

    def wine(self, *argv, timeout=180):
        env = dict(os.environ)
        env.setdefault('UPDATEKIT_WINE_TIMEOUT', str(timeout))
        return subprocess.run([self.args.wine_run] + list(argv), env=env,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE)

    def keep_wineserver(self):
        """Every scenario starts Wine programs one after another: a
        wineserver that waits a minute for the next one saves its start-up
        each time (it ends by itself when the tests are done)."""
        prefix = os.environ.get('UPDATEKIT_WINEPREFIX') or os.path.join(
            os.environ.get('HOME', '/tmp'), '.cache', 'updatekit-wine')
        self.wine('cmd', '/c', 'exit', '0')        # creates the prefix if needed
        subprocess.run(['wineserver', '-p60'], env=dict(os.environ, WINEPREFIX=prefix),
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def prepare(self):
        self.keep_wineserver()
        r = self.wine(os.path.abspath(self.args.fixtures), win(self.fixtures))
        if r.returncode != 0:
            sys.exit('lodram_fixtures failed: %s' % r.stderr.decode(errors='replace'))
        for name in ('multi', 'multi-reg', 'bad-version'):
            self.attach(os.path.join(self.fixtures, name + '.patch'),
                        os.path.join(self.root, name + '.exe'))
        self.sign(os.path.join(self.root, 'multi.exe'), os.path.join(self.root, 'multi-signed.exe'))
        shutil.copyfile(os.path.join(self.root, 'multi-signed.exe'),
                        os.path.join(self.root, 'multi-signed-more.exe'))
        with open(os.path.join(self.root, 'multi-signed-more.exe'), 'ab') as f:
            f.write(b'!')

    def attach(self, payload, out):
        r = self.wine(os.path.abspath(self.args.patchtool), 'attach', '--exe', win(self.args.lodram),
                      '--payload', win(payload), '-o', win(out))
        if r.returncode != 0:
            sys.exit('patchtool attach failed: %s' % r.stderr.decode(errors='replace'))

    def sign(self, program, out):
        sign = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'signing', 'sign.sh')
        r = subprocess.run(['bash', sign, os.path.join(self.root, 'cert'), program, out],
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        if r.returncode != 0:
            sys.exit('signing failed: %s' % r.stderr.decode(errors='replace'))


class Scenario:
    """One scenario's folder, with helpers to lay out targets and check them."""

    def __init__(self, ctx, name):
        self.ctx = ctx
        self.name = name
        self.dir = os.path.join(ctx.root, name)
        self.tmp = os.path.join(self.dir, 'tmp')
        os.makedirs(self.tmp)
        self.transcript = []

    def path(self, *parts):
        return os.path.join(self.dir, *parts)

    def installed(self, *parts, version='v1'):
        """A copy of an installed version at dir/parts; returns its path."""
        target = self.path(*parts)
        shutil.copytree(os.path.join(self.ctx.fixtures, version), target)
        return target

    def drive(self, script, expected, label=''):
        """Runs the script (lines, '{...}' already filled in) and compares
        the transcript with the expected lines ('{*}' matches any text)."""
        header = ['timeout 20000', 'env TMP %s' % win(self.tmp), 'env TEMP %s' % win(self.tmp)]
        scenario = self.path('scenario.txt')
        with open(scenario, 'w', encoding='utf-8') as f:
            f.write('\n'.join(header + script) + '\n')
        r = self.ctx.wine(os.path.abspath(self.ctx.args.uidriver), win(scenario))
        got = r.stdout.decode('utf-8', errors='replace').replace('\r\n', '\n').split('\n')
        if got and got[-1] == '':
            got.pop()
        got = got[len(header):]
        self.transcript = got
        for i, want in enumerate(expected):
            have = got[i] if i < len(got) else '(missing)'
            if not matches(want, have):
                self.fail(label + 'transcript line %d:\n  expected: %s\n  got:      %s' % (i + 1, want, have))
                self.dump(got)
                return got
        if len(got) > len(expected):
            self.fail('transcript has more lines than expected: %s' % got[len(expected)])
            self.dump(got)
        return got

    def fail(self, text):
        self.ctx.failures.append('%s: %s' % (self.name, text))

    def dump(self, got):
        self.ctx.failures.append('%s: full transcript:\n    %s' % (self.name, '\n    '.join(got)))

    def same_tree(self, target, version):
        """The folder holds exactly the files of fixtures/version (backup aside)."""
        want = os.path.join(self.ctx.fixtures, version)
        if not trees_equal(want, target, ignore=['backup']):
            self.fail('%s does not hold %s' % (target, version))

    def places(self, *names):
        """A folder holding an installed copy in each named subfolder (the
        places a search offers); returns the folder."""
        folder = self.path('search')
        os.makedirs(folder)
        for name in names:
            self.installed('search', name)
        return folder

    def backup_holds_v1(self, target):
        backup = os.path.join(target, 'backup')
        for name in ('readme.txt', os.path.join('bin', 'app.dat')):
            if not filecmp.cmp(os.path.join(backup, name),
                               os.path.join(self.ctx.fixtures, 'v1', name), shallow=False):
                self.fail('backup of %s is not the old version' % name)

    def temp_empty(self):
        left = os.listdir(self.tmp)
        if left:
            self.fail('work files left in the temporary folder: %s' % left)


def win(path):
    return 'Z:' + os.path.abspath(path).replace('/', '\\')


def matches(pattern, text):
    parts = [re.escape(p) for p in pattern.split('{*}')]
    return re.fullmatch('.*'.join(parts), text, re.S) is not None


def trees_equal(a, b, ignore=()):
    cmp = filecmp.dircmp(a, b, ignore=list(ignore))

    def same(c):
        if c.left_only or c.right_only or c.funny_files:
            return False
        _, mismatch, errors = filecmp.cmpfiles(c.left, c.right, c.common_files, shallow=False)
        if mismatch or errors:
            return False
        return all(same(sub) for sub in c.subdirs.values())
    return same(cmp)


def start(s, exe, folder, *arguments):
    """The start line: program path quoted, then the arguments as given."""
    return 'start %s "%s"%s' % (win(folder), win(exe), ''.join(' ' + a for a in arguments))


# The run is over and the window ready for input: Exit is greyed while a
# run is busy.
IDLE = 'wait #1 enabled 1'
IDLE_SEEN = '#1 enabled = 1'


def window_line():
    return 'window Orvend GUI "%s"' % TITLE


# The window of a run started with the program: it opens, the run ends
# (Apply hidden, Exit usable again).  Then Exit ends the program.
RUN_AT_START = ['window "Orvend GUI" *', 'wait #2 visible 0', IDLE]
RUN_AT_START_SEEN = ['started', window_line(), '#2 visible = 0', IDLE_SEEN]
EXIT = ['click #1', 'exit']
EXIT_SEEN = ['click #1', 'exit 0']


# ---- scenarios ------------------------------------------------------------

def applied_from_command_line(s, ctx):
    """Embedded payload, a fitting target on the command line: applied at
    once without a question; Apply hidden, Browse and the field disabled;
    Exit ends the program with 0."""
    target = s.installed(BIG5_FOLDER)
    s.drive([
        start(s, ctx.root + '/multi.exe', s.dir, '"%s"' % win(target)),
        *RUN_AT_START,
        'lines #6',
        'nobox *',
        'get #1 text',
        'get #3 enabled',
        'get #4 enabled',
        'get #4 text',
        'get #5 text',
        # Alt+A still acts after success: a second run on the field's
        # target finds everything up to date and keeps the backups.
        'alt a',
        'wait #6 count %d' % (len(RERUN) + 1),
        IDLE,
        'lines #6',
        'get #5 text',
        *EXIT,
    ], RUN_AT_START_SEEN
       + lines_of([CHECKING.format(win(target))] + APPLY_PASS)
       + ['nobox', '#1 text = 結束', '#3 enabled = 0', '#4 enabled = 0',
          '#4 text = ' + win(target), '#5 text = Orvend 2.0 update', 'alt a',
          '#6 count = %d' % (len(RERUN) + 1), IDLE_SEEN]
       + lines_of([CHECKING.format(win(target))] + RERUN)
       + ['#5 text = Orvend 2.0 update'] + EXIT_SEEN)
    s.same_tree(target, 'v2')
    s.backup_holds_v1(target)
    s.temp_empty()


def search_declined_then_typed(s, ctx):
    """No target: the current folder is searched and each fitting place is
    offered; No to all gives message 16 in the log and in the error box.
    The window stays usable: a typed target and Apply apply the patch, with
    the logged check pass.  The controls are as created."""
    folder = s.places('a', 'b')
    first = os.path.join(folder, 'a')
    second = os.path.join(folder, 'b')
    got = s.drive([
        start(s, ctx.root + '/multi.exe', folder),
        'window "Orvend GUI" *',
        'box ' + QUESTION_CAPTION,
        'answer NO',
        'box ' + QUESTION_CAPTION,
        'answer NO',
        'box ' + ERROR_CAPTION,
        'answer OK', IDLE,
        'lines #6',
        'metrics',
        'rect window',
        'rect #1', 'rect #2', 'rect #3', 'rect #4', 'rect #5', 'rect #6',
        'get #2 visible',
        'get #4 text',
        'settext #4 ' + win(second),
        'click #2',
        'wait #2 visible 0', IDLE,
        'lines #6',
        'alt e',
        'exit',
    ], ['started', window_line(),
        'box "%s" YES NO' % QUESTION.format('{*}'), 'answered NO',
        'box "%s" YES NO' % QUESTION.format('{*}'), 'answered NO',
        'box "%s" OK' % NOT_APPLICABLE, 'answered OK', IDLE_SEEN]
       + lines_of([CHECKING.format('  目前的資料夾')] + NOT_APPLICABLE_LINES)
       + ['metrics {*}', 'rect window {*}',
          'rect #1 class=Button style=0x50000300 exstyle=0x00000000 x=519 y=342 w=65 h=25',
          'rect #2 class=Button style=0x50000300 exstyle=0x00000000 x=449 y=342 w=65 h=25',
          'rect #3 class=Button style=0x50000300 exstyle=0x00000000 x=519 y=160 w=65 h=25',
          'rect #4 class=Edit style=0x50000000 exstyle=0x00000200 {*} y=160 {*} h=25',
          'rect #5 class=Edit style=0x50200804 exstyle=0x00000200 x=10 y=25 w=575 h=125',
          'rect #6 class=ListBox {*} exstyle=0x00000200 x=9 y=215 w=575 {*}',
          # The field shows the folder searched last: the current one, ".\\",
          # which is shown as an empty text.
          '#2 visible = 1', '#4 text = ',
          'settext #4', 'click #2', '#2 visible = 0', IDLE_SEEN]
       + lines_of([CHECKING.format(win(second))] + CHECK_PASS + APPLY_PASS)
       + ['alt e', 'exit 0'])
    # The questions named the two places; both were declined.
    asked = sorted(re.findall('〔(.*?)〕', ' '.join(got[2:5:2])))
    if asked != ['a', 'b']:
        s.fail('the questions named %s, expected a and b' % asked)
    check_layout(s, got)
    s.same_tree(first, 'v1')
    s.same_tree(second, 'v2')
    s.temp_empty()


def check_layout(s, got):
    """Centred window of 600 x 405; the field ends at x = 500; the log
    list keeps its tabled style (the scroll bars come and go with its
    content, and it may shorten itself to whole lines)."""
    metrics = next((l for l in got if l.startswith('metrics ')), '')
    rect = next((l for l in got if l.startswith('rect window ')), '')
    m = re.search(r'cxfullscreen=(\d+) cyfullscreen=(\d+)', metrics)
    r = dict(re.findall(r'(\w+)=(0x[0-9a-f]+|-?\d+)', rect))
    if not m or not r:
        s.fail('no window metrics or rectangle')
        return
    cx, cy = int(m.group(1)), int(m.group(2))
    want = {'x': (cx - 600) // 2, 'y': (cy - 405) // 2, 'w': 600, 'h': 405}
    for key, value in want.items():
        if int(r[key]) != value:
            s.fail('window %s is %s, expected %d' % (key, r[key], value))
    if int(r['style'], 16) & 0x00CF0000 != 0x00C80000:
        s.fail('window style %s is not caption and system menu only' % r['style'])
    field = dict(re.findall(r'(\w+)=(0x[0-9a-f]+|-?\d+)', next(l for l in got if l.startswith('rect #4'))))
    if int(field['x']) + int(field['w']) != 500:
        s.fail('the field ends at %d, expected 500' % (int(field['x']) + int(field['w'])))
    log = dict(re.findall(r'(\w+)=(0x[0-9a-f]+|-?\d+)', next(l for l in got if l.startswith('rect #6'))))
    if int(log['style'], 16) & ~0x00300000 != 0x50004000 or not 0 < int(log['h']) <= 125:
        s.fail('log list style %s height %s' % (log['style'], log['h']))


def search_yes_on_second(s, ctx):
    """Several fitting places: No to the first, Yes to the second, which is
    applied without the logged check pass."""
    folder = s.places('a', 'b')
    got = s.drive([
        start(s, ctx.root + '/multi.exe', folder),
        'window "Orvend GUI" *',
        'box ' + QUESTION_CAPTION,
        'answer NO',
        'box ' + QUESTION_CAPTION,
        'answer YES',
        'wait #2 visible 0', IDLE,
        'lines #6',
        'get #4 text',
        *EXIT,
    ], ['started', window_line(),
        'box "%s" YES NO' % QUESTION.format('{*}'), 'answered NO',
        'box "%s" YES NO' % QUESTION.format('{*}'), 'answered YES', '#2 visible = 0', IDLE_SEEN]
       + lines_of([CHECKING.format('  目前的資料夾')] + APPLY_PASS)
       + ['#4 text = {*}'] + EXIT_SEEN)
    asked = re.findall('〔(.*?)〕', ' '.join(got[2:5:2]))
    if len(asked) == 2 and sorted(asked) == ['a', 'b']:
        declined, accepted = asked
        s.same_tree(os.path.join(folder, declined), 'v1')
        s.same_tree(os.path.join(folder, accepted), 'v2')
        field = next((l for l in got if l.startswith('#4 text = ')), '')
        if field != '#4 text = ' + accepted:
            s.fail('the field does not show the accepted place: %s' % field)
    else:
        s.fail('the questions named %s' % asked)
    s.temp_empty()


def not_fitting_target(s, ctx):
    """Apply on a target that exists but does not fit: the check pass logs
    its lines and the run ends with message 17; nothing is changed."""
    empty = s.path('empty')
    os.makedirs(empty)
    target = s.installed('other')
    with open(os.path.join(target, 'readme.txt'), 'ab') as f:
        f.write(b'changed by the user\r\n')
    s.drive([
        start(s, ctx.root + '/multi.exe', empty),
        'window "Orvend GUI" *',
        'box ' + ERROR_CAPTION,
        'answer OK', IDLE,
        'settext #4 ' + win(target),
        'click #2',
        'box ' + ERROR_CAPTION,
        'answer OK', IDLE,
        'lines #6',
        'get #2 visible',
        'get #3 enabled',
        *EXIT,
    ], ['started', window_line(), 'box "%s" OK' % NOT_APPLICABLE, 'answered OK', IDLE_SEEN,
        'settext #4', 'click #2', 'box "%s" OK' % CANNOT_APPLY_TO.format(win(target)),
        'answered OK', IDLE_SEEN]
       + lines_of([CHECKING.format(win(target)),
                   'Checking patchinfo for file "readme.txt": (no matching source)',
                   "Error, cannot create new file, but patched software won't work without it.",
                   CANNOT_APPLY_TO.format(win(target))])
       + ['#2 visible = 1', '#3 enabled = 1'] + EXIT_SEEN)
    with open(os.path.join(target, 'readme.txt'), 'rb') as f:
        if not f.read().endswith(b'changed by the user\r\n'):
            s.fail('the user\'s file was changed')
    if os.path.exists(os.path.join(target, 'backup')):
        s.fail('a backup folder was made for a patch that does not fit')
    s.temp_empty()


def refused_at_start(s, program, caption, text, code, *arguments):
    """Script and transcript of a start that ends in one box before the
    window is made: the box answered, the program's exit code."""
    return ([start(s, program, s.dir, *arguments), 'box "%s"' % caption,
             'nowindow "Orvend GUI" *', 'answer OK', 'exit'],
            ['started', 'box "%s" OK' % text, 'nowindow', 'answered OK', 'exit %d' % code])


def damaged_payload(s, ctx):
    """A payload that cannot be loaded: the "Patch Error" box, exit 255,
    the main window never shown."""
    s.drive(*refused_at_start(s, ctx.root + '/bad-version.exe', 'Patch Error', WRONG_VERSION, 255))
    s.temp_empty()


def separate_payload_file(s, ctx):
    """lodram.exe without a payload of its own: the patch file is the first
    argument, the target the second.  Closed with the close box (Alt+F4)
    while idle: no question, exit 0."""
    target = s.installed('app')
    s.drive([
        start(s, ctx.args.lodram, s.dir, '"%s"' % win(os.path.join(ctx.fixtures, 'multi.patch')),
              win(target)),
        *RUN_AT_START,
        'lines #6',
        'sysclose',
        'exit',
    ], RUN_AT_START_SEEN
       + lines_of([CHECKING.format(win(target))] + APPLY_PASS) + ['sysclose', 'exit 0'])
    s.same_tree(target, 'v2')
    s.temp_empty()


def signed_program_applies(s, ctx):
    """lodram.exe with its payload, signed: the payload is found before the
    certificate and applied as from the unsigned program."""
    target = s.installed('app')
    s.drive([
        start(s, ctx.root + '/multi-signed.exe', s.dir, win(target)),
        'window "Orvend GUI" *',
        'wait #2 visible 0', IDLE,
        'lines #6',
        'click #1',
        'exit',
    ], ['started', window_line(), '#2 visible = 0', IDLE_SEEN]
       + lines_of([CHECKING.format(win(target))] + APPLY_PASS) + ['click #1', 'exit 0'])
    s.same_tree(target, 'v2')
    s.backup_holds_v1(target)
    s.temp_empty()


def signed_program_with_a_byte_after(s, ctx):
    """One byte after the certificate: the file no longer ends in its
    signature, so lodram finds no payload of its own and asks for a patch
    file (the usage box, exit 1)."""
    s.drive(*refused_at_start(s, ctx.root + '/multi-signed-more.exe', 'Commandline usage', USAGE, 1))
    s.temp_empty()


USAGE_CASES = [
    ('help', 'multi.exe', ['-h']),
    ('help after a valid target', 'multi.exe', ['Z:\\', '-h']),
    ('too many arguments', 'multi.exe', ['Z:\\', 'Z:\\tmp']),
    ('no payload and no patch file', 'lodram', []),
]


def usage_box(s, ctx):
    """Misuse of the command line: the usage box, exit 1, no window."""
    script, expected = [], []
    for label, exe, arguments in USAGE_CASES:
        program = ctx.args.lodram if exe == 'lodram' else os.path.join(ctx.root, exe)
        steps, seen = refused_at_start(s, program, 'Commandline usage', USAGE, 1, *arguments)
        script += ['echo ' + label] + steps
        expected += [label] + seen
    s.drive(script, expected)
    s.temp_empty()


REGISTRY_KEY = 'HKLM\\Software\\Tamrel\\LodramTest'


def registry_target(s, ctx):
    """The payload names a registry value: it overrides the target given on
    the command line, and the new versions go there too."""
    installed = s.installed('installed')
    given = s.installed('given')
    r = ctx.wine('reg', 'add', REGISTRY_KEY, '/v', 'InstallDir', '/t', 'REG_SZ',
                 '/d', win(installed), '/f')
    if r.returncode != 0:
        s.fail('reg add failed')
        return
    try:
        s.drive([
            start(s, ctx.root + '/multi-reg.exe', s.dir, win(given)),
            *RUN_AT_START,
            'lines #6',
            'get #4 text',
            *EXIT,
        ], RUN_AT_START_SEEN
           + lines_of([CHECKING.format(win(installed))] + APPLY_PASS)
           + ['#4 text = ' + win(installed)] + EXIT_SEEN)
    finally:
        ctx.wine('reg', 'delete', REGISTRY_KEY, '/f')
    s.same_tree(installed, 'v2')
    s.backup_holds_v1(installed)
    s.same_tree(given, 'v1')
    if os.path.exists(os.path.join(given, 'backup')):
        s.fail('a backup folder appeared in the target that was not patched')
    s.temp_empty()


def close_during_run_yes(s, ctx):
    """Closing while a question is open, confirmed: the run finishes what
    was decided (Yes applies) and the program ends after it, exit 0."""
    folder = s.places('a', 'b')
    got = s.drive([
        start(s, ctx.root + '/multi.exe', folder),
        'window "Orvend GUI" *',
        'box ' + QUESTION_CAPTION,
        'close',
        'box Confirm',
        'answer YES',
        'running',
        'box ' + QUESTION_CAPTION,
        'answer YES',
        'exit',
    ], ['started', window_line(), 'box "%s" YES NO' % QUESTION.format('{*}'), 'close',
        'box "%s" YES NO' % CONFIRM_QUIT, 'answered YES', 'running',
        'box "%s" YES NO' % QUESTION.format('{*}'), 'answered YES', 'exit 0'])
    asked = re.findall('〔(.*?)〕', got[2] if len(got) > 2 else '')
    if asked:
        s.same_tree(os.path.join(folder, asked[0]), 'v2')
    s.temp_empty()


def close_during_search_stops_it(s, ctx):
    """Closing confirmed during a search, then No: the search stops at the
    next entry (no further question), message 16, and the program ends
    once the error box is closed."""
    folder = s.places('a', 'b')
    s.drive([
        start(s, ctx.root + '/multi.exe', folder),
        'window "Orvend GUI" *',
        'box ' + QUESTION_CAPTION,
        'close',
        'box Confirm',
        'answer YES',
        'box ' + QUESTION_CAPTION,
        'answer NO',
        'box ' + ERROR_CAPTION,
        'answer OK',
        'exit',
    ], ['started', window_line(), 'box "%s" YES NO' % QUESTION.format('{*}'), 'close',
        'box "%s" YES NO' % CONFIRM_QUIT, 'answered YES',
        'box "%s" YES NO' % QUESTION.format('{*}'), 'answered NO',
        'box "%s" OK' % NOT_APPLICABLE, 'answered OK', 'exit 0'])
    s.same_tree(os.path.join(folder, 'a'), 'v1')
    s.same_tree(os.path.join(folder, 'b'), 'v1')
    s.temp_empty()


def busy_ignores_input(s, ctx):
    """While a run is busy (a question is open) clicks and Alt+keys do
    nothing and a close request answered No changes nothing; once idle,
    Alt+E ends the program."""
    folder = s.places('a')
    got = s.drive([
        start(s, ctx.root + '/multi.exe', folder),
        'window "Orvend GUI" *',
        'box ' + QUESTION_CAPTION,
        'click #1', 'click #2', 'click #3',
        'alt e', 'alt a', 'alt b',
        # The close request goes behind the clicks and keys: once its box
        # is there, they have all been handled.
        'close',
        'box Confirm',
        'answer NO',
        'nowindow #32770 ' + FILE_DIALOG_TITLE,
        'running',
        'box ' + QUESTION_CAPTION,
        'answer YES',
        'wait #2 visible 0', IDLE,
        'lines #6',
        'syschar E',
        'running',
        'alt e',
        'exit',
    ], ['started', window_line(), 'box "%s" YES NO' % QUESTION.format('a'),
        'click #1', 'click #2', 'click #3', 'alt e', 'alt a', 'alt b', 'close',
        'box "%s" YES NO' % CONFIRM_QUIT, 'answered NO', 'nowindow', 'running',
        'box "%s" YES NO' % QUESTION.format('a'), 'answered YES', '#2 visible = 0', IDLE_SEEN]
       + lines_of([CHECKING.format('  目前的資料夾')] + APPLY_PASS)
       + ['syschar E', 'running', 'alt e', 'exit 0'])
    s.same_tree(os.path.join(folder, 'a'), 'v2')
    s.temp_empty()


def target_held_open(s, ctx):
    """A target file held open by another program without delete sharing:
    the message table's error, the old file untouched, no work file left;
    the window stays ready for another attempt."""
    target = s.installed('app')
    s.drive([
        'hold ' + win(os.path.join(target, 'readme.txt')),
        start(s, ctx.root + '/multi.exe', s.dir, win(target)),
        'window "Orvend GUI" *',
        'box ' + ERROR_CAPTION,
        'answer OK', IDLE,
        'get #2 visible',
        'get #6 last',
        'release',
        *EXIT,
    ], ['hold', 'started', window_line(), 'box "%s" OK' % MOVE_DENIED, 'answered OK', IDLE_SEEN,
        '#2 visible = 1', '#6 last = or reboot to make sure its not in use. Then apply the patch again!',
        'release'] + EXIT_SEEN)
    s.same_tree(target, 'v1')
    s.temp_empty()


def browse_long_field(s, ctx):
    """Browse with a target field longer than the file dialog's buffer: the
    dialog opens with the text cut to fit; Cancel changes nothing."""
    empty = s.path('empty')
    os.makedirs(empty)
    long_text = 'Z:\\' + 'x' * 600
    s.drive([
        start(s, ctx.root + '/multi.exe', empty),
        'window "Orvend GUI" *',
        'box ' + ERROR_CAPTION,
        'answer OK', IDLE,
        'settext #4 ' + long_text,
        'alt b',
        'box ' + FILE_DIALOG_TITLE,
        'answer CANCEL',
        'get #4 text',
        'running',
        *EXIT,
    ], ['started', window_line(), 'box "%s" OK' % NOT_APPLICABLE, 'answered OK', IDLE_SEEN,
        'settext #4',
        'alt b', 'box "" OK CANCEL', 'answered CANCEL', '#4 text = ' + long_text, 'running',
        'click #1', 'exit 0'])
    s.temp_empty()


SCENARIOS = [
    applied_from_command_line,
    search_declined_then_typed,
    search_yes_on_second,
    not_fitting_target,
    damaged_payload,
    separate_payload_file,
    usage_box,
    registry_target,
    close_during_run_yes,
    close_during_search_stops_it,
    busy_ignores_input,
    target_held_open,
    browse_long_field,
    signed_program_applies,
    signed_program_with_a_byte_after,
]


def print_outcome(name, ok, started):
    print('%-32s %-6s %5.1f s' % (name, 'ok' if ok else 'FAILED', time.time() - started),
          flush=True)


def run_scenarios(ctx, scenarios, only, *extra):
    """Runs each scenario (only the one named only, when given) in a folder
    of its own, as scenario(Scenario, *extra), and prints its outcome."""
    for scenario in scenarios:
        if only and scenario.__name__ != only:
            continue
        before = len(ctx.failures)
        started = time.time()
        scenario(Scenario(ctx, scenario.__name__), *extra)
        print_outcome(scenario.__name__, len(ctx.failures) == before, started)


def leave_work_folder(root, keep):
    if keep:
        print('work folder kept: %s' % root)
    else:
        shutil.rmtree(root, ignore_errors=True)


def report(ctx):
    """Prints every failure; the exit code of the suite."""
    for failure in ctx.failures:
        print('FAIL ' + failure)
    return 1 if ctx.failures else 0


def main():
    parser = argparse.ArgumentParser()
    for name in ('lodram', 'patchtool', 'uidriver', 'fixtures', 'wine-run'):
        parser.add_argument('--' + name, required=True)
    parser.add_argument('--only', help='run only the scenario with this name')
    parser.add_argument('--keep', action='store_true', help='keep the work folder')
    args = parser.parse_args()
    if not os.environ.get('DISPLAY'):
        sys.exit('lodram_gui: no DISPLAY (run under Xvfb, as scripts/test.sh does)')

    root = tempfile.mkdtemp(prefix='lodram-gui.')
    ctx = Context(args, root)
    try:
        ctx.prepare()
        run_scenarios(ctx, SCENARIOS, args.only, ctx)
    finally:
        leave_work_folder(root, args.keep)
    return report(ctx)


if __name__ == '__main__':
    sys.exit(main())
