// What the cases of the real window need beyond the harness: the window
// program itself on the test's display, the desktop's D-Bus services played
// by python3-dbusmock on the private session bus (a StatusNotifier watcher,
// a notification daemon), the tray menu clicked over D-Bus as a panel does,
// and a close request sent to the window as a window manager does.
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { Vorn, artifactsDir, program, seedProfile, tempFolder, waitUntil } from './harness.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
// Debian's python, which has dbusmock and the X11 library.
const python = '/usr/bin/python3';

const run = (command, args) => execFileSync(command, args, { stdio: ['ignore', 'pipe', 'ignore'] }).toString();

/**
 * What `command` prints, or null when it fails: for a look that a wait takes
 * again, such as one at the whole display, which fails when a window goes
 * away while it is read (a program that just ended, a frame the window
 * manager drops), or a bus call to a service still starting.
 */
function look(command, args) {
  try {
    return run(command, args);
  } catch {
    return null;
  }
}

function gdbus(...args) {
  return look('gdbus', ['call', '--session', ...args]);
}

/** A python3-dbusmock process; `log` is what it recorded of the calls it got. */
class Mock {
  constructor(args) {
    this.folder = tempFolder('mock');
    this.out = path.join(this.folder, 'out.log');
    this.child = spawn(python, ['-m', 'dbusmock', ...args], {
      stdio: ['ignore', fs.openSync(this.out, 'w'), fs.openSync(path.join(this.folder, 'err.log'), 'w')],
    });
  }

  get log() {
    return fs.readFileSync(this.out, 'utf8');
  }

  /** What it wrote to its error output. */
  get errors() {
    return fs.readFileSync(path.join(this.folder, 'err.log'), 'utf8');
  }

  get ended() {
    return this.child.exitCode !== null || this.child.signalCode !== null;
  }

  /** Ends it; resolves once it has ended, so its name is free again. */
  stop() {
    if (this.ended) return Promise.resolve();
    const ended = new Promise((resolve) => this.child.once('exit', resolve));
    this.child.kill('SIGTERM');
    return ended;
  }
}

/**
 * The panel's StatusNotifier watcher: owns its name, accepts
 * RegisterStatusNotifierItem and says a host is registered.
 */
export async function statusNotifierWatcher() {
  const mock = new Mock(['org.kde.StatusNotifierWatcher', '/StatusNotifierWatcher', 'org.kde.StatusNotifierWatcher']);
  const call = (method, ...args) => gdbus('--dest', 'org.kde.StatusNotifierWatcher', '--object-path',
    '/StatusNotifierWatcher', '--method', `org.freedesktop.DBus.Mock.${method}`, ...args);
  await waitUntil('the watcher double', () => call('AddMethod', '', 'RegisterStatusNotifierItem', 's', '', '') !== null);
  call('AddProperties', 'org.kde.StatusNotifierWatcher',
    "{'IsStatusNotifierHostRegistered': <true>, 'ProtocolVersion': <0>, 'RegisteredStatusNotifierItems': <@as []>}");
  return mock;
}

/** The desktop's notification daemon, announcing `capabilities` (space-separated). */
export async function notificationDaemon(capabilities) {
  const mock = new Mock(['--template', 'notification_daemon', '-p', JSON.stringify({ capabilities })]);
  await waitUntil('the notification daemon double', () => gdbus('--dest', 'org.freedesktop.Notifications',
    '--object-path', '/org/freedesktop/Notifications', '--method',
    'org.freedesktop.Notifications.GetCapabilities') !== null);
  return mock;
}

/** The unique bus name of the connection that process `pid` holds. */
function busNameOf(pid) {
  const names = gdbus('--dest', 'org.freedesktop.DBus', '--object-path', '/org/freedesktop/DBus',
    '--method', 'org.freedesktop.DBus.ListNames') ?? '';
  for (const name of names.match(/':[0-9.]+'/g) ?? []) {
    const unique = name.slice(1, -1);
    const owner = gdbus('--dest', 'org.freedesktop.DBus', '--object-path', '/org/freedesktop/DBus',
      '--method', 'org.freedesktop.DBus.GetConnectionUnixProcessID', unique);
    if (owner && new RegExp(`uint32 ${pid},`).test(owner)) return unique;
  }
  return null;
}

/** What `gdbus call` answers; when it fails, an error that carries what gdbus said. */
function gdbusCall(args) {
  try {
    return execFileSync('gdbus', ['call', '--session', ...args], { stdio: ['ignore', 'pipe', 'pipe'] }).toString();
  } catch (error) {
    const said = error.stderr?.toString().trim() || error.message;
    throw new Error(`gdbus call ${args.join(' ')} failed: ${said}`);
  }
}

/** The last `lines` lines of `text`, for a wait's account of what it saw. */
function tail(text, lines = 15) {
  return text.split('\n').slice(-lines - 1).join('\n');
}

/**
 * Waits on the tray of `window` until `check` gives a value, as waitUntil
 * does, but fails at once, naming what it saw, when no answer can come any
 * more: the program has ended, it said its tray icon could not be shown, or
 * `watcher` has ended. A critical from the indicator library alone is no
 * failure: the program makes its icon again when it does not register.
 */
async function trayWait(what, watcher, window, check) {
  const account = () => `; the program's error output ends with:\n${tail(window.errors)}\n`
    + `the watcher's log ends with:\n${tail(watcher.log + watcher.errors)}`;
  return waitUntil(what, () => {
    const value = check();
    if (value) return value;
    let lost = null;
    const said = window.errors.match(/vorn: the tray icon could not be shown[^\n]*/)?.[0];
    if (window.child.exitCode !== null || window.child.signalCode !== null) {
      lost = `the program ended (code ${window.child.exitCode}, signal ${window.child.signalCode})`;
    } else if (said) {
      lost = `the program said: ${said}`;
    } else if (watcher.ended) {
      lost = 'the watcher double ended';
    }
    if (lost) throw new Error(`while waiting for ${what}, ${lost}${account()}`);
    return value;
  }, undefined, account);
}

/**
 * Clicks the tray menu's item `label` of the icon that `window`'s program
 * registered with `watcher`, as a panel does: through the icon's dbusmenu.
 */
export async function clickTrayItem(watcher, window, label) {
  const item = await trayWait('the tray icon to register', watcher, window, () =>
    watcher.log.match(/RegisterStatusNotifierItem "([^"]+)"/)?.[1]);
  const owner = await trayWait('the tray icon on the bus', watcher, window, () => busNameOf(window.pid));
  const objectPath = item.startsWith('/') ? item : '/StatusNotifierItem';
  const menu = gdbusCall(['--dest', owner, '--object-path', objectPath, '--method',
    'org.freedesktop.DBus.Properties.Get', 'org.kde.StatusNotifierItem', 'Menu']).match(/objectpath '([^']+)'/)[1];
  const layout = gdbusCall(['--dest', owner, '--object-path', menu, '--method',
    'com.canonical.dbusmenu.GetLayout', '--', '0', '-1', '@as []']);
  const id = layout.match(new RegExp(`\\((\\d+), \\{[^}]*'label': <'${label}'>`))?.[1];
  if (id === undefined) throw new Error(`no tray item "${label}" in ${layout}`);
  gdbusCall(['--dest', owner, '--object-path', menu, '--method',
    'com.canonical.dbusmenu.Event', '--', id, 'clicked', '<0>', '0']);
}

/**
 * The colours of a picture, `source` as ImageMagick reads it: a function that
 * gives how many of its pixels have exactly the colour rrggbb.
 */
function coloursOf(source) {
  const histogram = run('convert', [source, '-depth', '8', '-format', '%c', 'histogram:info:-']);
  const counts = new Map();
  for (const line of histogram.split('\n')) {
    const found = line.match(/^\s*(\d+):.*#([0-9A-F]{6}) /);
    if (found) counts.set(found[2].toLowerCase(), Number(found[1]));
  }
  return (hex) => counts.get(hex.toLowerCase()) ?? 0;
}

/** How many pixels of the picture `shot` have exactly the colour `hex` (rrggbb). */
export function pixelsOf(shot, hex) {
  return coloursOf(shot)(hex);
}

/** Where the X window `id` is on the screen and how large it is. */
export function windowGeometry(id) {
  const info = run('xwininfo', ['-id', id]);
  const field = (name) => Number(info.match(new RegExp(`${name}:\\s+(-?\\d+)`))[1]);
  return { x: field('Absolute upper-left X'), y: field('Absolute upper-left Y'), width: field('Width'), height: field('Height') };
}

/**
 * Runs `steps`; when they fail, keeps a picture of the screen as `file` in
 * the artifacts folder for the reader and says so in the failure. `window`
 * gives the window the steps started, if any yet.
 */
export async function keepingTheScreen(window, file, steps) {
  try {
    await steps();
  } catch (failure) {
    if (window()) failure.message += ` (the screen is kept in ${keepScreen(window(), file)})`;
    throw failure;
  }
}

/** Keeps a picture of `window`'s screen now as `file` in the artifacts folder; gives its path. */
function keepScreen(window, file) {
  fs.mkdirSync(artifactsDir, { recursive: true });
  const kept = path.join(artifactsDir, file);
  fs.copyFileSync(window.screenshot(), kept);
  return kept;
}

/** The program's window, started on the test's display over the folder `home`. */
export class Window {
  constructor(home) {
    this.home = home;
  }

  start() {
    const home = this.home;
    this.child = spawn(program, [], {
      env: {
        ...process.env,
        HOME: home,
        XDG_DATA_HOME: path.join(home, 'data'),
        XDG_CONFIG_HOME: path.join(home, 'config'),
        XDG_CACHE_HOME: path.join(home, 'cache'),
      },
      stdio: ['ignore', 'ignore', 'pipe'],
    });
    // Passed on as before, and kept for the account of a wait on the tray.
    this.errors = '';
    this.child.stderr.on('data', (chunk) => {
      this.errors += chunk.toString();
      process.stderr.write(chunk);
    });
    this.exited = new Promise((resolve) => this.child.on('exit', (code, signal) => resolve({ code, signal })));
  }

  get pid() {
    return this.child.pid;
  }

  /** The X id of the main window once it is mapped: the largest window named "vorn". */
  async windowId() {
    return waitUntil('the window', () => {
      const windows = [...(look('xwininfo', ['-root', '-tree']) ?? '').matchAll(/^\s*(0x[0-9a-f]+) "vorn": \(.*?\)\s+(\d+)x(\d+)/gm)]
        .map((m) => ({ id: m[1], area: Number(m[2]) * Number(m[3]) }))
        .sort((a, b) => b.area - a.area);
      return windows[0]?.area > 100 * 100 ? windows[0].id : null;
    });
  }

  /**
   * The colours on the screen now, as `coloursOf` gives them (a count per colour). The display is
   * read and counted in one process, with no picture written: a check that
   * polls the screen shares the processors with the window it waits on, and
   * writing, then reading a PNG twice cost it three times as much.
   */
  colours() {
    return coloursOf('x:root');
  }

  /**
   * The frames drawn in the colour rrggbb on the screen now, as focus
   * outlines are: each a box {x, y, width, height} whose edge has that
   * colour all round a middle that has not, which no filled shape, letter
   * or line is. The frame's rounded corners blend its colour into what lies
   * beside them; one pixel of growth joins its sides again across them.
   * Null when the display could not be read.
   */
  outlines(hex) {
    const components = look('convert', ['x:root', '-fill', 'black', '+opaque', `#${hex}`, '-fill', 'white',
      '-opaque', `#${hex}`, '-morphology', 'Dilate', 'Square:1', '-define', 'connected-components:verbose=true',
      '-connected-components', '8', 'null:']);
    if (components === null) return null;
    return [...components.matchAll(/^\s*\d+: (\d+)x(\d+)\+(\d+)\+(\d+) \S+ (\d+) srgb\(255,255,255\)/gm)]
      .map((found) => found.slice(1).map(Number))
      .filter(([width, height, , , area]) => width >= 16 && height >= 16 && area <= 0.6 * width * height)
      .map(([width, height, x, y]) => ({ x, y, width, height }));
  }

  /** A picture of the whole display, in screen.png of the home folder; its path. */
  screenshot() {
    const shot = path.join(this.home, 'screen.png');
    run('import', ['-window', 'root', shot]);
    return shot;
  }

  /**
   * Waits until the page painted its own surface: many colours, not the bare
   * window. Gives the path of the last picture taken.
   */
  async painted() {
    return waitUntil('the page to paint', () => {
      const shot = this.screenshot();
      return Number(run('convert', [shot, '-format', '%k', 'info:-'])) > 8 && shot;
    });
  }

  /**
   * Waits until the page has drawn its server list. The page asks for the
   * shell events it follows (the close request, the tray's quit) in the same
   * step that starts its profile load, and the shell answers those requests
   * at once, in order; the list comes two answers of the profile load later.
   * Once it shows, the page listens.
   */
  async started() {
    return waitUntil('the page to draw its server list', () => {
      // The list's column below the title bar: one colour while it is empty.
      return Number(run('convert', ['x:root', '-crop', '230x660+0+40', '-format', '%k', 'info:-'])) > 4;
    });
  }

  /**
   * Runs the command bar's entry found by `words`, typed with real key
   * presses into the light-themed page that has the keyboard. Each key press
   * waits for what it shows: the bar's overlay darkens the page's background
   * and its field, once it has the focus, draws the ring-coloured outline
   * above the overlay (typing before that would go to the message box); the
   * entry, once the saved conversations are listed, is selected: a row in
   * the accent colour.
   */
  async runFromCommandBar(words) {
    run('xdotool', ['key', '--clearmodifiers', 'ctrl+k']);
    await waitUntil('the command bar to take the keys', () => {
      const pixels = this.colours();
      return pixels('e9ecef') < 20_000 && pixels('147564') > 1000;
    });
    run('xdotool', ['type', '--delay', '20', words]);
    await waitUntil('the entry that opens the conversation', () => this.colours()('cccfdb') > 5000, undefined,
      () => this.keptScreen(`after typing "${words}"`, `command-bar-${words.replace(/[^A-Za-z0-9]+/g, '-')}.png`));
    run('xdotool', ['key', 'Return']);
  }

  /**
   * For a wait's account of what it saw: keeps a picture of the screen now
   * as `file` in the artifacts folder and says where, after `what`.
   */
  keptScreen(what, file) {
    return ` ${what} (the screen is kept in ${keepScreen(this, file)})`;
  }

  /** Whether the main window is shown (mapped and viewable). */
  async shown() {
    return /Map State: IsViewable/.test(run('xwininfo', ['-id', await this.windowId()]));
  }

  /** The window manager's close request (WM_DELETE_WINDOW) to the main window. */
  async requestClose() {
    execFileSync(python, [path.join(here, 'close_window.py'), await this.windowId()]);
  }

  /** The program's exit, however long it takes: the hang limit bounds it. */
  async ended() {
    return this.exited;
  }

  kill() {
    if (this.child && this.child.exitCode === null && this.child.signalCode === null) this.child.kill('SIGTERM');
  }
}

/**
 * Makes the profile under `home` with `vorn --serve` and stores the general
 * settings with `changes` applied, as the General page would have saved them.
 * Returns the stopped program, whose profile can be seeded further.
 */
export async function profileWithGeneral(home, changes) {
  const vorn = new Vorn(home);
  await vorn.start();
  const { settings } = await vorn.command('general_settings');
  await vorn.stop();
  seedProfile(vorn.profile, [
    ['INSERT OR REPLACE INTO settings (name, value) VALUES (?, ?)', 'general', JSON.stringify({ ...settings, ...changes })],
  ]);
  return vorn;
}
