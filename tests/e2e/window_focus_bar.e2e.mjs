// The real window on a display of its own (run under with_display.sh): from
// the title bar's Minimize button and from the message box, each entry of
// the command bar that opens a view leaves the focus outlined on that
// view's first control (the finder's search field, a feed's messages), and
// a confirmation it opens, closed with Escape, leaves it outlined on the
// message box, where the bar's field it came from is gone.
//
// The screen is the judge, as in window_focus_outline.e2e.mjs.
import { after, before, test } from 'node:test';
import { Window, keepingTheScreen } from './support/desktop.mjs';
import {
  click,
  conversationHome,
  dialogButton,
  key,
  messageBox,
  openConversation,
  outlineOn as outlineIn,
  runEntry,
  titleMinimize,
  titleQuit,
} from './support/window_focus.mjs';

let window;

after(() => window?.kill());

const theme = 'light';
const outlineOn = (control, colour = 'ring') => outlineIn(window, control, theme, colour);
const entry = (words) => runEntry(window, words, theme);

// Where the views' first controls are on the 1280×800 display, told by the
// box of their outline: the finder's search field across the top of the
// main area, and a feed's message list filling it.
const finderField = { name: 'the channel finder’s search field', is: (box) => box.x > 200 && box.x < 370 && box.y < 150 && box.width > 300 && box.height < 60 };
const feedList = { name: 'the feed’s message list', is: (box) => box.x > 200 && box.width > 600 && box.height > 300 };

// A click on the log gives the message box the focus; two presses of Tab
// carry it round to Minimize.
const starts = {
  'the message box': async () => {
    click(640, 300);
    await outlineOn(messageBox);
  },
  'the Minimize button': async () => {
    click(640, 300);
    await outlineOn(messageBox);
    key('Tab');
    await outlineOn(titleQuit);
    key('Tab');
    await outlineOn(titleMinimize);
  },
};

before(() => keepingTheScreen(() => window, 'window-focus-bar-start.png', async () => {
  window = new Window(await conversationHome('e2e-window-bar'));
  window.start();
  await openConversation(window);
}));

for (const [start, focusStart] of Object.entries(starts)) {
  test(`from ${start}, the command bar leaves the focus outlined on the view it opens and after a confirmation`, () =>
    keepingTheScreen(() => window, `window-focus-bar-${start.replace(/\W+/g, '-')}.png`, async () => {
      for (const [words, control] of [['open channel list', finderField], ['open mentions', feedList], ['open channel monitor', feedList]]) {
        await focusStart();
        await entry(words);
        await outlineOn(control);
        await entry('query with alice');
        await outlineOn(messageBox);
      }
      for (const [words, button] of [['close buffer', 'Close'], ['clear buffer', 'Clear']]) {
        await focusStart();
        await entry(words);
        await outlineOn(dialogButton(`the confirmation’s ${button} button`), 'onFill');
        key('Escape');
        await outlineOn(messageBox);
      }
    }));
}
