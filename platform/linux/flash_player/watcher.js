// Runs at document start in every frame of the game view, in the page's own world: answers the page's checks
// for a Flash player, and brings the player in only once an <embed> or <object> of a Flash movie appears, so that
// a page without one pays for this little script alone. deviceFont: the Chinese face the player draws device-font
// text with ({ family, address }), or null; loader: the address of the player's loader; askProgram: the program's
// message channel, which runs the player in the top frame.
'use strict';

var FLASH_TYPES = ['application/x-shockwave-flash', 'application/futuresplash', 'application/vnd.adobe.flash.movie'];
var FLASH_CLASS_ID = 'clsid:d27cdb6e-ae6d-11cf-96b8-444553540000';

// The player's settings for a game window: it plays at once, with sound, draws on a 2D canvas (the fastest
// in software drawing), shows its splash while loading, and offers no menu entries that open other sites.
window.RufflePlayer = window.RufflePlayer || {};
window.RufflePlayer.config = {
  publicPath: 'qingyou-flash://player/',
  polyfills: true,
  favorFlash: false,
  autoplay: 'on',
  unmuteOverlay: 'hidden',
  splashScreen: true,
  preloader: true,
  preferredRenderer: 'canvas',
  contextMenu: 'off',
  showSwfDownload: false,
  warnOnUnsupportedContent: false,
  logLevel: 'error',
};
if (deviceFont) {
  window.RufflePlayer.config.fontSources = [deviceFont.address];
  window.RufflePlayer.config.defaultFonts = {
    sans: [deviceFont.family], serif: [deviceFont.family], typewriter: [deviceFont.family],
  };
}

// navigator.plugins and navigator.mimeTypes with a Flash player in them, as swfobject-style checks read them.
(function answerFlashChecks() {
  var plugin = {
    name: 'Shockwave Flash',
    description: 'Shockwave Flash 32.0 r0',
    filename: 'ruffle.js',
    version: '32.0.0.0',
  };
  var types = FLASH_TYPES.map(function (type) {
    return { type: type, description: 'Shockwave Flash', suffixes: type === FLASH_TYPES[1] ? 'spl' : 'swf', enabledPlugin: plugin };
  });
  function listOf(entries, key) {
    var list = {
      length: entries.length,
      item: function (index) { return entries[index] || null; },
      namedItem: function (name) {
        return entries.filter(function (entry) { return entry[key] === name; })[0] || null;
      },
      refresh: function () {},
    };
    entries.forEach(function (entry, index) {
      list[index] = entry;
      if (!(entry[key] in list))
        list[entry[key]] = entry;
    });
    list[Symbol.iterator] = function () { return entries[Symbol.iterator](); };
    return list;
  }
  types.forEach(function (type, index) { plugin[index] = type; plugin[type.type] = type; });
  plugin.length = types.length;
  plugin.item = function (index) { return types[index] || null; };
  plugin.namedItem = function (name) { return plugin[name] || null; };
  var plugins = Array.prototype.slice.call(navigator.plugins).concat([plugin]);
  var mimeTypes = Array.prototype.slice.call(navigator.mimeTypes).concat(types);
  var pluginList = listOf(plugins, 'name');
  var mimeTypeList = listOf(mimeTypes, 'type');
  Object.defineProperty(navigator, 'plugins', { get: function () { return pluginList; }, configurable: true });
  Object.defineProperty(navigator, 'mimeTypes', { get: function () { return mimeTypeList; }, configurable: true });
})();

function isFlashMovie(element) {
  var type = (element.getAttribute('type') || '').toLowerCase();
  if (FLASH_TYPES.indexOf(type) >= 0)
    return true;
  if ((element.getAttribute('classid') || '').toLowerCase() === FLASH_CLASS_ID)
    return true;
  var addresses = [element.getAttribute('src'), element.getAttribute('data')];
  if (element.localName === 'object') {
    Array.prototype.forEach.call(element.getElementsByTagName('param'), function (param) {
      var name = (param.getAttribute('name') || '').toLowerCase();
      if (name === 'movie' || name === 'src')
        addresses.push(param.getAttribute('value'));
    });
  }
  return addresses.some(function (address) { return /\.swf(?:[?#]|$)/i.test(address || ''); });
}

function holdsFlashMovie(node) {
  if (node.nodeType !== 1)
    return false;
  if ((node.localName === 'embed' || node.localName === 'object') && isFlashMovie(node))
    return true;
  if (!node.firstElementChild)
    return false;
  var found = node.querySelectorAll('embed, object');
  for (var index = 0; index < found.length; index += 1) {
    if (isFlashMovie(found[index]))
      return true;
  }
  return false;
}

// The top frame asks the program, which runs the player there unhindered by the page's script policy; the program
// can reach no other frame, so a frame loads the player from its scheme itself.
function startPlayer() {
  if (window === window.top && askProgram) {
    askProgram.postMessage(null);
    return;
  }
  var script = document.createElement('script');
  script.src = loader;
  (document.head || document.documentElement).appendChild(script);
}

var started = false;
function start() {
  if (started)
    return;
  started = true;
  watcher.disconnect();
  try {
    startPlayer();
  } catch (error) {
    console.error('Flash player failed to start:', error);
  }
}

// An <object> whose parameters come after it is seen again when each <param> arrives.
var watcher = new MutationObserver(function (records) {
  for (var index = 0; index < records.length && !started; index += 1) {
    var record = records[index];
    if (record.type === 'attributes' ? holdsFlashMovie(record.target) : Array.prototype.some.call(record.addedNodes, function (node) {
      return holdsFlashMovie(node) || (node.localName === 'param' && node.parentNode && holdsFlashMovie(node.parentNode));
    }))
      start();
  }
});
watcher.observe(document, {
  childList: true, subtree: true, attributes: true, attributeFilter: ['type', 'src', 'data', 'classid'],
});
