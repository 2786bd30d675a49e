// A test movie: Chinese text in a device font, black on white, as movies from Chinese portals draw it; it calls the
// page once its text is on the stage.
import flash.Lib;
import flash.external.ExternalInterface;
import flash.text.TextField;
import flash.text.TextFormat;

class Chinese {
	static function main() {
		var text = new TextField();
		text.defaultTextFormat = new TextFormat("宋体", 72, 0x000000);
		text.width = 320;
		text.height = 120;
		text.text = "汉字汉字";
		Lib.current.addChild(text);
		try {
			if (ExternalInterface.available)
				ExternalInterface.call("qyFlashEvent", "started");
		} catch (_:Dynamic) {}
	}
}
