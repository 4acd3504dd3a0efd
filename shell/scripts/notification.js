// shell_api_global.notification: the notification plugin's commands.
(function () {
  "use strict";

  var api = window.shell_api_global;
  if (!api || !api.core) {
    return;
  }
  var invoke = api.core.invoke;

  function textOrEmpty(value) {
    return value === undefined || value === null ? "" : String(value);
  }

  Object.defineProperty(api, "notification", {
    value: Object.freeze({
      isPermissionGranted: function () {
        return invoke("plugin:notification|is_permission_granted");
      },
      // Resolves with "granted", "denied" or "default".
      requestPermission: function () {
        return invoke("plugin:notification|request_permission");
      },
      // options: a title text, or an object with title and body.
      sendNotification: function (options) {
        var title = typeof options === "string" ? options : options && options.title;
        var body = typeof options === "string" ? "" : options && options.body;
        return invoke("plugin:notification|notify", {
          title: textOrEmpty(title),
          body: textOrEmpty(body)
        });
      }
    }),
    enumerable: true
  });
})();
