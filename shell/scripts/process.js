// shell_api_global.process: the process plugin's commands.
(function () {
  "use strict";

  var api = window.shell_api_global;
  if (!api || !api.core) {
    return;
  }
  var invoke = api.core.invoke;

  Object.defineProperty(api, "process", {
    value: Object.freeze({
      exit: function (code) {
        return invoke("plugin:process|exit", { code: code === undefined ? 0 : Number(code) });
      },
      relaunch: function () {
        return invoke("plugin:process|restart");
      }
    }),
    enumerable: true
  });
})();
