// A test movie that does what its flashvars say, as an untrusted movie might: "loop" runs ActionScript for ever
// (loop=frames: in each frame, from the second on);
// "url" calls navigateToURL with it (in "window", "_self" when not given) once a frame, "times" times; "fscommand"
// calls fscommand with it and "args". It reports to the server that served it (a request for /flash-event?EVENT)
// when it starts and once it has done what it was told.
import flash.Lib;
import flash.events.Event;
import flash.net.URLLoader;
import flash.net.URLRequest;

class Hostile {
	static function report(event:String) {
		try {
			new URLLoader(new URLRequest("/flash-event?" + event));
		} catch (_:Dynamic) {}
	}

	static function main() {
		var vars:Dynamic<String> = Lib.current.loaderInfo.parameters;
		var canvas = Lib.current.graphics;
		canvas.beginFill(0x20C040);
		canvas.drawRect(0, 0, 320, 240);
		canvas.endFill();
		report("started");
		var turns = 0;
		if (vars.loop == "frames") {
			Lib.current.addEventListener(Event.ENTER_FRAME, function(_) {
				while (true)
					turns++;
			});
		} else if (vars.loop != null) {
			while (true)
				turns++;
		}
		if (vars.fscommand != null) {
			Lib.fscommand(vars.fscommand, vars.args);
			report("commanded");
		}
		if (vars.url != null) {
			var left = vars.times != null ? Std.parseInt(vars.times) : 1;
			var window = vars.window != null ? vars.window : "_self";
			var onFrame:Event->Void = null;
			onFrame = function(_) {
				// Reported in ten frames: a request made while the page's navigation is refused may be lost.
				if (left <= 0) {
					if (left-- <= -10)
						Lib.current.removeEventListener(Event.ENTER_FRAME, onFrame);
					report("navigated");
					return;
				}
				left--;
				try {
					Lib.getURL(new URLRequest(vars.url), window);
				} catch (_:Dynamic) {}
			};
			Lib.current.addEventListener(Event.ENTER_FRAME, onFrame);
		}
	}
}
