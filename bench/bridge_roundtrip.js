// Page side of bench_bridge_roundtrip: `count` sequential round trips, timed
// in the page. Resolves with the elapsed milliseconds.
window.__qvBench = {
  // page -> page bridge -> command check -> router -> reply
  bridge: async function (count) {
    var invoke = window.shell_api_global.core.invoke;
    var start = performance.now();
    for (var i = 0; i < count; i++) {
      await invoke("desktop_info", {});
    }
    return performance.now() - start;
  },
  // page -> the engine's script message handler with reply -> reply
  engine: async function (count) {
    var handler = window.webkit.messageHandlers.qvEcho;
    var start = performance.now();
    for (var i = 0; i < count; i++) {
      await handler.postMessage({});
    }
    return performance.now() - start;
  }
};
