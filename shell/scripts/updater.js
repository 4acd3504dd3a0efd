// shell_api_global.updater: the updater plugin's commands.
(function () {
  "use strict";

  var api = window.shell_api_global;
  if (!api || !api.core) {
    return;
  }
  var invoke = api.core.invoke;

  Object.defineProperty(api, "updater", {
    value: Object.freeze({
      // Resolves with the newer release's description, or null when none.
      check: function () {
        return invoke("plugin:updater|check");
      },
      // Downloads, verifies and installs the release that check() found.
      downloadAndInstall: function () {
        return invoke("plugin:updater|download_and_install");
      }
    }),
    enumerable: true
  });
})();
