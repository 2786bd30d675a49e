// A test movie: green at start, blue once clicked, red once a key is pressed; each event goes to the page
// (ExternalInterface) and to the server that served it (a request for /flash-event?EVENT).
import flash.Lib;
import flash.display.Sprite;
import flash.events.KeyboardEvent;
import flash.events.MouseEvent;
import flash.external.ExternalInterface;
import flash.net.URLLoader;
import flash.net.URLRequest;

class Probe {
	static var canvas:Sprite;

	static function paint(colour:Int) {
		canvas.graphics.clear();
		canvas.graphics.beginFill(colour);
		canvas.graphics.drawRect(0, 0, 320, 240);
		canvas.graphics.endFill();
	}

	static function report(event:String) {
		try {
			new URLLoader(new URLRequest("/flash-event?" + event));
		} catch (_:Dynamic) {}
		try {
			if (ExternalInterface.available)
				ExternalInterface.call("qyFlashEvent", event);
		} catch (_:Dynamic) {}
	}

	static function main() {
		var stage = Lib.current.stage;
		canvas = new Sprite();
		Lib.current.addChild(canvas);
		paint(0x20C040);
		stage.addEventListener(MouseEvent.MOUSE_DOWN, function(_) {
			paint(0x2040C0);
			report("click");
		});
		stage.addEventListener(KeyboardEvent.KEY_DOWN, function(event:KeyboardEvent) {
			paint(0xC02040);
			report("key" + event.keyCode);
		});
		report("started");
	}
}
