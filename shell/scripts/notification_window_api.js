// The notification plugin's own page script: window.Notification backed by
// the plugin's commands. The permission is asked once, when the page loads;
// until the plugin says it is granted, Notification.permission is "default".
(function () {
  "use strict";

  var api = window.shell_api_global;
  if (!api || !api.core) {
    return;
  }
  var invoke = api.core.invoke;
  var permission = "default";

  function textOrEmpty(value) {
    return value === undefined || value === null ? "" : String(value);
  }

  function Notification(title, options) {
    if (!(this instanceof Notification)) {
      throw new TypeError("Notification must be constructed with new");
    }
    options = options || {};
    Object.defineProperty(this, "title", { value: textOrEmpty(title), enumerable: true });
    Object.defineProperty(this, "body", { value: textOrEmpty(options.body), enumerable: true });
    invoke("plugin:notification|notify", { title: this.title, body: this.body });
  }
  Notification.prototype.close = function () {};

  Object.defineProperty(Notification, "permission", {
    get: function () {
      return permission;
    },
    enumerable: true
  });

  Notification.requestPermission = function (callback) {
    return invoke("plugin:notification|request_permission").then(function (answer) {
      permission = answer === "granted" || answer === "denied" ? answer : "default";
      if (typeof callback === "function") {
        callback(permission);
      }
      return permission;
    });
  };

  Object.defineProperty(window, "Notification", {
    value: Notification,
    writable: true,
    configurable: true
  });

  invoke("plugin:notification|is_permission_granted").then(function (granted) {
    if (granted === true) {
      permission = "granted";
    }
  });
})();
