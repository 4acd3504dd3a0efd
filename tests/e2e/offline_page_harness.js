// Test stand-ins for the offline page, run at document start before the
// shell's page scripts: a recording page-bridge transport whose calls the
// test settles by hand, and a clock the test moves by hand.
(function () {
  "use strict";

  var calls = [];
  var settlers = [];
  window.__QV_IPC__ = function (command, args) {
    calls.push({ command: command, args: args });
    return new Promise(function (resolve, reject) {
      settlers.push({ resolve: resolve, reject: reject });
    });
  };

  var now = 0;
  var nextId = 1;
  var timers = [];
  function addTimer(fn, ms, repeat) {
    var id = nextId++;
    timers.push({ id: id, fn: fn, period: Math.max(0, Number(ms) || 0), due: now + (Number(ms) || 0), repeat: repeat });
    return id;
  }
  function clearTimer(id) {
    timers = timers.filter(function (t) { return t.id !== id; });
  }
  window.setInterval = function (fn, ms) { return addTimer(fn, ms, true); };
  window.setTimeout = function (fn, ms) { return addTimer(fn, ms, false); };
  window.clearInterval = clearTimer;
  window.clearTimeout = clearTimer;

  window.__offline_test__ = {
    calls: calls,
    timerPeriods: function () { return timers.map(function (t) { return t.period; }); },
    // Moves the clock forward, running every timer that falls due on the way.
    advance: function (ms) {
      var target = now + ms;
      for (;;) {
        var next = null;
        timers.forEach(function (t) { if (t.due <= target && (next === null || t.due < next.due)) { next = t; } });
        if (next === null) { break; }
        now = next.due;
        if (next.repeat) { next.due += next.period; } else { clearTimer(next.id); }
        next.fn();
      }
      now = target;
    },
    resolve: function (index, value) { settlers[index].resolve(value); },
    reject: function (index, error) { settlers[index].reject(error); }
  };
})();
