// Helpers of the test pages: call a page command and tell the test service
// what happened.
(function () {
  "use strict";

  // Every outcome as data: {ok: true, value} or {ok: false, error}.
  window.qvInvoke = function (command, args) {
    var api = window.shell_api_global;
    if (!api || !api.core || typeof api.core.invoke !== "function") {
      return Promise.resolve({ ok: false, error: "no shell_api_global.core.invoke" });
    }
    try {
      return api.core.invoke(command, args).then(
        function (value) { return { ok: true, value: value === undefined ? null : value }; },
        function (error) { return { ok: false, error: String(error) }; });
    } catch (e) {
      return Promise.resolve({ ok: false, error: "threw: " + String(e) });
    }
  };

  // Calls each command of `calls` ({key: [command, args]}) and resolves with
  // {key: outcome}.
  window.qvInvokeAll = function (calls) {
    var keys = Object.keys(calls);
    return Promise.all(keys.map(function (key) {
      return window.qvInvoke(calls[key][0], calls[key][1]);
    })).then(function (outcomes) {
      var results = {};
      keys.forEach(function (key, i) { results[key] = outcomes[i]; });
      return results;
    });
  };

  // Asks desktop_info again and again, each once the last is answered, until
  // stop(): the program answers it on its event loop, so the longest wait
  // for an answer is the longest the loop was held meanwhile. stop()
  // resolves with {longest_ms, answered} once the call out is answered.
  window.qvWatchLoop = function () {
    var running = true;
    var longest = 0;
    var answered = 0;
    var finish;
    var finished = new Promise(function (resolve) { finish = resolve; });
    function ask() {
      if (!running) {
        finish({ longest_ms: Math.round(longest), answered: answered });
        return;
      }
      var asked = performance.now();
      window.qvInvoke("desktop_info", {}).then(function () {
        longest = Math.max(longest, performance.now() - asked);
        answered += 1;
        setTimeout(ask, 5);
      });
    }
    ask();
    return { stop: function () { running = false; return finished; } };
  };

  window.qvReport = function (name, data) {
    var body = { name: name, url: location.href, top: window === window.top };
    Object.keys(data || {}).forEach(function (key) { body[key] = data[key]; });
    return fetch("/report", { method: "POST", body: JSON.stringify(body), headers: { "Content-Type": "text/plain" } });
  };

  // What the shell's page scripts left in this page.
  window.qvPageApi = function () {
    var api = window.shell_api_global;
    var members = {};
    ["core", "deepLink", "notification", "opener", "process", "updater"].forEach(function (name) {
      members[name] = !!(api && api[name]);
    });
    return {
      shell_api_global: typeof api,
      members: members,
      transport_global: typeof window.__QV_IPC__,
      desktop_global: window.__QUORVANTA_DESKTOP__ === undefined ? null : window.__QUORVANTA_DESKTOP__
    };
  };
})();
