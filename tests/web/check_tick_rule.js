// The page's tick (src/web/tick.js) on a fake clock, run by node: the same cases as the desktop
// loops' TickSchedule (tests/test_tick_schedule.cpp), so that the page keeps the one rule; and
// the worker's side, which posts one tick at a time and holds a tick that comes due while the
// page is still busy with the last one.
//
//   node check_tick_rule.js src/web/tick.js
"use strict";
const assert = require("assert");
const fs = require("fs");
const vm = require("vm");

const source = fs.readFileSync(process.argv[2], "utf8");

// A context with a fake clock: one pending timer at a time is all tick.js ever sets.
function fakeClock(extra) {
  const clock = {now: 0, timer: null, timers: 0};
  const context = Object.assign({
    performance: {now: () => clock.now},
    setTimeout: (fn, ms) => {
      assert.strictEqual(clock.timer, null, "tick.js set a second timer while one was pending");
      clock.timer = {fn, at: clock.now + ms};
      clock.timers++;
      return clock.timers;
    },
    clearTimeout: (id) => {
      if (clock.timer && id === clock.timers) clock.timer = null;
    },
  }, extra);
  context.self = context;
  vm.createContext(context);
  vm.runInContext(source, context);
  // The timer fires at `ms`, early or late as a real one may.
  clock.wake = (ms) => {
    clock.now = ms;
    const timer = clock.timer;
    clock.timer = null;
    if (timer) timer.fn();
  };
  return {clock, context};
}

const failures = [];
function check(what, got, want) {
  try {
    assert.deepStrictEqual(got, want);
    console.log(`ok: ${what}: ${JSON.stringify(got)}`);
  } catch (e) {
    failures.push(`${what}: got ${JSON.stringify(got)}, expected ${JSON.stringify(want)}`);
  }
}

// The page's timer (and the worker's, below it): wakes at each of `wakeups` ms.
const PAGE = {document: {currentScript: {src: "tick.js"}}};
const CASES = [
  ["on time", [90, 180, 270], [90, 180, 270]],
  ["early wake-ups run nothing", [89, 90, 179, 180], [90, 180]],
  ["a little late keeps the beat", [100, 180, 270], [100, 180, 270]],
  ["a stall of many intervals runs one tick, then one interval after it",
   [1000, 1001, 1089, 1090, 1180], [1000, 1090, 1180]],
  ["late by exactly one interval is one tick", [180, 181, 270], [180, 270]],
];
for (const [what, wakeups, ran] of CASES) {
  const {clock, context} = fakeClock(PAGE);
  const seen = [];
  context.zvTicker(90, () => {
    seen.push(clock.now);
    return true;
  });
  for (const ms of wakeups) clock.wake(ms);
  check(what, seen, ran);
}

// A held button of the page's controls (controls.js): its first repeat after the delay, then
// one every interval by the same rule, none once it is let go, even with a wake-up pending.
{
  const {clock, context} = fakeClock(PAGE);
  const seen = [];
  const repeat = context.zvTicker(40, () => {
    seen.push(clock.now);
    return true;
  }, 500);
  check("the first repeat waits for the delay", clock.timer.at, 500);
  for (const ms of [499, 500, 540, 600, 620]) clock.wake(ms);
  repeat.stop();
  check("repeats after the delay, late ones once", seen, [500, 540, 600, 620]);
  check("let go, no timer is left", clock.timer, null);
}

// The rule itself, as TickSchedule::ran states it.
{
  const {context} = fakeClock(PAGE);
  check("zvNextTick: one interval after the tick that was due",
        [context.zvNextTick(90, 90, 100), context.zvNextTick(90, 90, 179)], [180, 180]);
  check("zvNextTick: one interval after now once that has passed as well",
        [context.zvNextTick(90, 90, 180), context.zvNextTick(90, 90, 1000)], [270, 1090]);
}

// The worker: a tick due while the page has not answered the last waits for the answer and runs
// then, once; the next comes one interval after it ran.
{
  const posted = [];
  const {clock, context} = fakeClock({postMessage: (m) => posted.push([clock.now, m])});
  context.onmessage({data: 90});
  clock.wake(90);   // posts the first tick; the page is slow to answer it
  clock.wake(180);  // due, but the page is busy: held
  clock.wake(400);  // nothing is pending: no timer was set while held
  clock.now = 430;
  context.onmessage({data: 0});  // the answer: the held tick goes at once
  clock.now = 450;
  context.onmessage({data: 0});  // answered in time
  clock.wake(519);  // early
  clock.wake(520);
  check("worker: one tick at a time, a held tick runs at the answer",
        posted, [[90, 0], [430, 0], [520, 0]]);
  check("worker: no timer runs while a tick is held", clock.timer.at, 610);
}

if (failures.length) {
  console.error("FAILED:\n  " + failures.join("\n  "));
  process.exit(1);
}
