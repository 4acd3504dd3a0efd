// shell_api_global.opener: the opener plugin's commands.
(function () {
  "use strict";

  var api = window.shell_api_global;
  if (!api || !api.core) {
    return;
  }
  var invoke = api.core.invoke;

  Object.defineProperty(api, "opener", {
    value: Object.freeze({
      // Hands the URL to the system's handler (or to the program `openWith`).
      openUrl: function (url, openWith) {
        var args = { url: String(url) };
        if (openWith !== undefined) {
          args["with"] = String(openWith);
        }
        return invoke("plugin:opener|open_url", args);
      }
    }),
    enumerable: true
  });
})();
