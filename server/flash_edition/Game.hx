// 霜岭群英录, the demo game's Flash edition: the HTML5 game of server/www/flash/130342.htm, compiled to a .swf at
// build time. Its texts use the device font Chinese portals' movies use, which the player maps to a CJK face.
import flash.Lib;
import flash.display.Graphics;
import flash.display.Shape;
import flash.display.Sprite;
import flash.events.Event;
import flash.events.KeyboardEvent;
import flash.events.MouseEvent;
import flash.net.SharedObject;
import flash.text.TextField;
import flash.text.TextFieldAutoSize;
import flash.text.TextFormat;
import flash.text.TextFormatAlign;

typedef Kind = {name:String, hp:Float, speed:Float, r:Float, dmg:Int, exp:Int, score:Int, gold:Array<Int>, ranged:Bool};
typedef Actor = {kind:String, x:Float, y:Float, r:Float, hp:Float, maxHp:Float, speed:Float, hitT:Float, cd:Float, step:Float};
typedef Mover = {x:Float, y:Float, vx:Float, vy:Float, t:Float, colour:Int, value:Int};

class Game {
	static inline var W = 936;
	static inline var H = 576;
	static inline var HUD = 50;
	static inline var FONT = "微软雅黑";

	static var KINDS:Map<String, Kind> = [
		"wolf" => {name: "雪狼", hp: 40, speed: 95, r: 15, dmg: 8, exp: 10, score: 100, gold: [2, 5], ranged: false},
		"bandit" => {name: "山贼", hp: 70, speed: 65, r: 16, dmg: 12, exp: 16, score: 150, gold: [5, 10], ranged: false},
		"wisp" => {name: "冰魄", hp: 35, speed: 50, r: 13, dmg: 10, exp: 14, score: 180, gold: [3, 8], ranged: true},
		"king" => {name: "雪岭狼王", hp: 600, speed: 70, r: 34, dmg: 22, exp: 120, score: 2000, gold: [60, 90], ranged: false},
	];

	static var scene:Shape;
	static var overlay:Shape;
	static var labels:Sprite;
	static var state = "title";
	static var keys:Map<String, Bool> = new Map();
	static var mouseX = W / 2;
	static var mouseY = H / 2;
	static var mouseDown = false;
	static var saved:SharedObject;
	static var best = 0;
	static var visits = 0;

	static var hero:Dynamic;
	static var enemies:Array<Actor>;
	static var shots:Array<Mover>;
	static var coins:Array<Mover>;
	static var sparks:Array<Mover>;
	static var texts:Array<{x:Float, y:Float, s:String, colour:Int, size:Int, t:Float}>;
	static var wave = 0;
	static var waveTimer = 0.0;
	static var score = 0;
	static var gold = 0;
	static var time = 0.0;
	static var last = 0;

	static function main() {
		var stage = Lib.current.stage;
		try {
			saved = SharedObject.getLocal("qingyou");
			best = saved.data.best != null ? saved.data.best : 0;
			visits = (saved.data.visits != null ? saved.data.visits : 0) + 1;
			saved.data.visits = visits;
			saved.flush();
		} catch (_:Dynamic) {
			visits = 1;
		}
		var ground = new Shape();
		paintGround(ground.graphics);
		Lib.current.addChild(ground);
		scene = new Shape();
		Lib.current.addChild(scene);
		overlay = new Shape();
		Lib.current.addChild(overlay);
		labels = new Sprite();
		labels.mouseEnabled = labels.mouseChildren = false;
		Lib.current.addChild(labels);

		stage.addEventListener(KeyboardEvent.KEY_DOWN, onKey.bind(true));
		stage.addEventListener(KeyboardEvent.KEY_UP, onKey.bind(false));
		stage.addEventListener(MouseEvent.MOUSE_MOVE, function(e:MouseEvent) {
			mouseX = e.stageX;
			mouseY = e.stageY;
		});
		stage.addEventListener(MouseEvent.MOUSE_DOWN, function(e:MouseEvent) {
			stage.focus = stage;
			mouseX = e.stageX;
			mouseY = e.stageY;
			if (state == "title" || state == "over") {
				if (inButton(mouseX, mouseY))
					startGame();
				return;
			}
			if (state == "pause") {
				state = "play";
				return;
			}
			mouseDown = true;
			attack();
		});
		stage.addEventListener(MouseEvent.MOUSE_UP, function(_) mouseDown = false);
		stage.addEventListener(Event.DEACTIVATE, function(_) {
			keys = new Map();
			if (state == "play")
				state = "pause";
		});
		last = Lib.getTimer();
		stage.addEventListener(Event.ENTER_FRAME, function(_) {
			var now = Lib.getTimer();
			var dt = Math.min(0.05, (now - last) / 1000);
			last = now;
			update(dt);
			draw();
		});
	}

	// The same keys as the HTML5 edition: WASD or arrows, J, space, H, P or Escape, Enter.
	static function onKey(down:Bool, e:KeyboardEvent) {
		var code = e.keyCode;
		var direction = switch (code) {
			case 38 | 87: "up";
			case 40 | 83: "down";
			case 37 | 65: "left";
			case 39 | 68: "right";
			default: null;
		}
		if (direction != null)
			keys.set(direction, down);
		if (!down)
			return;
		if (code == 74)
			attack();
		if (code == 32)
			dash();
		if (code == 72)
			potion();
		if (code == 80 || code == 27)
			togglePause();
		if (code == 13 && (state == "title" || state == "over"))
			startGame();
	}

	static var srandSeed = 713;

	static function srand():Float {
		srandSeed = Std.int((srandSeed * 16807.0) % 2147483647);
		return srandSeed / 2147483647;
	}

	static function rand(a:Float, b:Float)
		return a + Math.random() * (b - a);

	static function clamp(v:Float, a:Float, b:Float)
		return v < a ? a : v > b ? b : v;

	static function dist(ax:Float, ay:Float, bx:Float, by:Float)
		return Math.sqrt((ax - bx) * (ax - bx) + (ay - by) * (ay - by));

	static function paintGround(c:Graphics) {
		c.beginFill(0xD4E1ED);
		c.drawRect(0, 0, W, H);
		c.endFill();
		for (i in 0...900) {
			c.beginFill(srand() < 0.5 ? 0xFFFFFF : 0xA0B8D0, 0.6);
			c.drawRect(srand() * W, srand() * H, 2 + srand() * 3, 1 + srand() * 2);
			c.endFill();
		}
		c.lineStyle(4, 0xE9F5FF);
		c.beginFill(0xA9D2EE);
		c.drawEllipse(610 - 96, 330 - 48, 192, 96);
		c.endFill();
		c.lineStyle();
		for (i in 0...14) {
			var x = srand() * W, y = HUD + 30 + srand() * (H - HUD - 60), r = 8 + srand() * 14;
			c.beginFill(0x7D8A99);
			c.drawEllipse(x - r * 1.3, y - r, r * 2.6, r * 2);
			c.endFill();
			c.beginFill(0xFFFFFF);
			c.drawEllipse(x - r * 1.2, y - r * 0.95, r * 2, r * 0.9);
			c.endFill();
		}
		function pine(x:Float, y:Float, s:Float) {
			c.beginFill(0x6B4A2B);
			c.drawRect(x - 3 * s, y - 10 * s, 6 * s, 14 * s);
			c.endFill();
			for (k in 0...3) {
				var top = y - 18 * s - k * 16 * s, half = (22 - k * 5) * s;
				c.beginFill(0x2F5F4F);
				c.moveTo(x, top - 18 * s);
				c.lineTo(x - half, top + 10 * s);
				c.lineTo(x + half, top + 10 * s);
				c.endFill();
				c.beginFill(0xF4F8FC);
				c.moveTo(x, top - 18 * s);
				c.lineTo(x - half * 0.5, top - 4 * s);
				c.lineTo(x + half * 0.5, top - 4 * s);
				c.endFill();
			}
		}
		for (i in 0...11)
			pine(20 + i * 90 + srand() * 30, HUD + 40 + srand() * 15, 0.8 + srand() * 0.3);
		for (i in 0...6)
			pine(10 + srand() * 40, 160 + i * 70, 0.9);
		for (i in 0...6)
			pine(W - 30 - srand() * 30, 150 + i * 72, 0.9);
	}

	static function startGame() {
		hero = {x: W / 2, y: H / 2 + 40, r: 16, hp: 100, maxHp: 100, level: 1, exp: 0, next: 50, face: 0.0, atkT: 0.0, atkCd: 0.0, dashT: 0.0, dashCd: 0.0, hurtT: 0.0};
		enemies = [];
		shots = [];
		coins = [];
		sparks = [];
		texts = [];
		wave = 0;
		waveTimer = 1.2;
		score = 0;
		gold = 0;
		state = "play";
		Lib.current.stage.focus = Lib.current.stage;
	}

	static function spawn(kind:String, scale:Float) {
		var k = KINDS.get(kind), side = Std.random(4), x = 0.0, y = 0.0;
		switch (side) {
			case 0: x = rand(40, W - 40); y = HUD + 10;
			case 1: x = rand(40, W - 40); y = H + 20;
			case 2: x = -20; y = rand(HUD + 40, H - 30);
			default: x = W + 20; y = rand(HUD + 40, H - 30);
		}
		var hp = Math.round(k.hp * scale);
		enemies.push({kind: kind, x: x, y: y, r: k.r, hp: hp, maxHp: hp, speed: k.speed * (0.9 + Math.random() * 0.2), hitT: 0, cd: rand(0.5, 1.5), step: Math.random() * 6});
	}

	static function nextWave() {
		wave++;
		var scale = 1 + (wave - 1) * 0.12;
		if (wave % 5 == 0) {
			spawn("king", scale);
			for (i in 0...Std.int(wave / 2))
				spawn("wolf", scale);
			floatText(W / 2, H / 2 - 60, "雪岭狼王 出现了！", 0xFF6B4A, 26);
		} else {
			for (j in 0...3 + wave * 2)
				spawn(j % 3 == 2 && wave > 1 ? (wave > 2 && j % 2 == 1 ? "wisp" : "bandit") : "wolf", scale);
			floatText(W / 2, H / 2 - 60, "第 " + wave + " 波", 0x1D3A5C, 26);
		}
	}

	static function floatText(x:Float, y:Float, s:String, colour:Int, size = 16)
		texts.push({x: x, y: y, s: s, colour: colour, size: size, t: 1.2});

	static function burst(x:Float, y:Float, colour:Int, n:Int) {
		for (i in 0...n) {
			var a = Math.random() * Math.PI * 2, v = rand(40, 160);
			sparks.push({x: x, y: y, vx: Math.cos(a) * v, vy: Math.sin(a) * v, t: rand(0.3, 0.6), colour: colour, value: 0});
		}
	}

	static function attack() {
		if (state != "play" || hero.atkCd > 0)
			return;
		hero.face = Math.atan2(mouseY - hero.y, mouseX - hero.x);
		hero.atkT = 0.2;
		hero.atkCd = 0.38;
		var damage = Std.int(18 + hero.level * 5);
		for (e in enemies) {
			var d = dist(hero.x, hero.y, e.x, e.y), a = Math.atan2(e.y - hero.y, e.x - hero.x);
			var diff = Math.abs(Math.atan2(Math.sin(a - hero.face), Math.cos(a - hero.face)));
			if (d < 78 + e.r && diff < 1.1) {
				var crit = Math.random() < 0.15, hit = crit ? damage * 2 : damage;
				e.hp -= hit;
				e.hitT = 0.15;
				e.x += Math.cos(a) * 14;
				e.y += Math.sin(a) * 14;
				floatText(e.x, e.y - e.r - 8, (crit ? "暴击 " : "") + hit, crit ? 0xFF3B2F : 0xFFFFFF, crit ? 20 : 15);
				burst(e.x, e.y, 0xFFFFFF, 6);
			}
		}
	}

	static function dash() {
		if (state != "play" || hero.dashCd > 0)
			return;
		hero.dashT = 0.16;
		hero.dashCd = 1.1;
		burst(hero.x, hero.y, 0xBFE3FF, 10);
	}

	static function potion() {
		if (state != "play")
			return;
		if (gold < 20) {
			floatText(hero.x, hero.y - 40, "金币不足", 0xFFD34D);
			return;
		}
		if (hero.hp >= hero.maxHp) {
			floatText(hero.x, hero.y - 40, "血量已满", 0x8FD18F);
			return;
		}
		gold -= 20;
		hero.hp = Std.int(Math.min(hero.maxHp, hero.hp + 40));
		floatText(hero.x, hero.y - 40, "+40 血量", 0x5FD35F, 18);
	}

	static function togglePause() {
		if (state == "play")
			state = "pause";
		else if (state == "pause")
			state = "play";
	}

	static function hurtHero(d:Int) {
		if (hero.dashT > 0 || hero.hurtT > 0)
			return;
		hero.hp -= d;
		hero.hurtT = 0.6;
		floatText(hero.x, hero.y - 36, "-" + d, 0xFF4A3A, 18);
		if (hero.hp <= 0) {
			hero.hp = 0;
			state = "over";
			if (score > best) {
				best = score;
				try {
					saved.data.best = best;
					saved.flush();
				} catch (_:Dynamic) {}
			}
		}
	}

	static function gainExp(n:Int) {
		hero.exp += n;
		while (hero.exp >= hero.next) {
			hero.exp -= hero.next;
			hero.level++;
			hero.next = Math.round(hero.next * 1.5);
			hero.maxHp += 20;
			hero.hp = hero.maxHp;
			floatText(hero.x, hero.y - 50, "升级！ 等级 " + hero.level, 0xFFD34D, 22);
			burst(hero.x, hero.y, 0xFFD34D, 24);
		}
	}

	static function update(dt:Float) {
		time += dt;
		if (state != "play")
			return;
		var mx = (keys.get("right") ? 1 : 0) - (keys.get("left") ? 1 : 0);
		var my = (keys.get("down") ? 1 : 0) - (keys.get("up") ? 1 : 0);
		var len = Math.sqrt(mx * mx + my * my);
		var dx:Float = mx, dy:Float = my;
		if (len == 0)
			len = 1;
		var sp = hero.dashT > 0 ? 560 : 170;
		if (hero.dashT > 0 && mx == 0 && my == 0) {
			dx = Math.cos(hero.face);
			dy = Math.sin(hero.face);
		}
		hero.x = clamp(hero.x + dx / len * sp * dt, 20, W - 20);
		hero.y = clamp(hero.y + dy / len * sp * dt, HUD + 24, H - 16);
		if (hero.atkT <= 0)
			hero.face = Math.atan2(mouseY - hero.y, mouseX - hero.x);
		for (k in ["atkT", "atkCd", "dashT", "dashCd", "hurtT"])
			Reflect.setField(hero, k, Math.max(0, Reflect.field(hero, k) - dt));
		if (mouseDown)
			attack();

		for (e in enemies) {
			var k = KINDS.get(e.kind), a = Math.atan2(hero.y - e.y, hero.x - e.x), d = dist(hero.x, hero.y, e.x, e.y);
			e.hitT = Math.max(0, e.hitT - dt);
			e.cd -= dt;
			e.step += dt * 8;
			if (k.ranged && d < 300) {
				e.x -= Math.cos(a) * e.speed * 0.5 * dt;
				e.y -= Math.sin(a) * e.speed * 0.5 * dt;
				if (e.cd <= 0) {
					e.cd = 2.2;
					shots.push({x: e.x, y: e.y, vx: Math.cos(a) * 220, vy: Math.sin(a) * 220, t: 3, colour: 0xBFEAFF, value: 0});
				}
			} else {
				e.x += Math.cos(a) * e.speed * dt;
				e.y += Math.sin(a) * e.speed * dt;
			}
			e.x = clamp(e.x, -30, W + 30);
			e.y = clamp(e.y, HUD, H + 30);
			if (d < e.r + hero.r && e.cd <= 0) {
				e.cd = 0.9;
				hurtHero(k.dmg + wave);
			}
		}
		// Keeps enemies from stacking on one spot.
		for (i in 0...enemies.length)
			for (j in i + 1...enemies.length) {
				var p = enemies[i], q = enemies[j], d = dist(p.x, p.y, q.x, q.y), min = p.r + q.r;
				if (d > 0 && d < min) {
					var push = (min - d) / 2, ux = (q.x - p.x) / d, uy = (q.y - p.y) / d;
					p.x -= ux * push;
					p.y -= uy * push;
					q.x += ux * push;
					q.y += uy * push;
				}
			}
		enemies = enemies.filter(function(e) {
			if (e.hp > 0)
				return true;
			var k = KINDS.get(e.kind);
			score += k.score * wave;
			gainExp(k.exp);
			var n = Math.round(rand(k.gold[0], k.gold[1]));
			var pieces = Std.int(Math.min(n, 8));
			for (c in 0...pieces)
				coins.push({x: e.x + rand(-14, 14), y: e.y + rand(-14, 14), vx: 0, vy: 0, t: 12, colour: 0xF2C230, value: Math.ceil(n / pieces)});
			burst(e.x, e.y, e.kind == "wisp" ? 0x7FD8FF : 0x9AA6B4, 16);
			return false;
		});
		shots = shots.filter(function(s) {
			s.x += s.vx * dt;
			s.y += s.vy * dt;
			s.t -= dt;
			if (dist(s.x, s.y, hero.x, hero.y) < hero.r + 6) {
				hurtHero(10 + wave);
				return false;
			}
			return s.t > 0 && s.x > -10 && s.x < W + 10 && s.y > HUD - 10 && s.y < H + 10;
		});
		coins = coins.filter(function(c) {
			c.t -= dt;
			var d = dist(c.x, c.y, hero.x, hero.y);
			if (d < 90) {
				c.x += (hero.x - c.x) * 6 * dt;
				c.y += (hero.y - c.y) * 6 * dt;
			}
			if (d < hero.r + 6) {
				gold += c.value;
				floatText(c.x, c.y - 10, "+" + c.value + " 金币", 0xFFD34D, 13);
				return false;
			}
			return c.t > 0;
		});
		texts = texts.filter(function(t) {
			t.t -= dt;
			t.y -= 30 * dt;
			return t.t > 0;
		});
		sparks = sparks.filter(function(s) {
			s.t -= dt;
			s.x += s.vx * dt;
			s.y += s.vy * dt;
			s.vx *= 0.92;
			s.vy *= 0.92;
			return s.t > 0;
		});
		if (enemies.length == 0) {
			waveTimer -= dt;
			if (waveTimer <= 0) {
				nextWave();
				waveTimer = 2;
			}
		}
	}

	// ---- drawing: shapes every frame, the texts as device-font labels laid out again each frame ----

	static var labelPool:Array<TextField> = [];
	static var labelsUsed = 0;

	static function label(text:String, x:Float, y:Float, size:Int, colour:Int, bold = false, align = "center") {
		var field:TextField;
		if (labelsUsed < labelPool.length) {
			field = labelPool[labelsUsed];
		} else {
			field = new TextField();
			field.selectable = false;
			field.autoSize = TextFieldAutoSize.LEFT;
			labelPool.push(field);
			labels.addChild(field);
		}
		labelsUsed++;
		field.visible = true;
		field.defaultTextFormat = new TextFormat(FONT, size, colour, bold);
		field.text = text;
		field.x = align == "center" ? x - field.width / 2 : x;
		field.y = y - field.height / 2;
	}

	static function inButton(x:Float, y:Float)
		return x >= W / 2 - 90 && x <= W / 2 + 90 && y >= 390 && y <= 442;

	static function bar(c:Graphics, x:Float, y:Float, w:Float, h:Float, frac:Float, colour:Int, back:Int) {
		c.lineStyle();
		c.beginFill(back);
		c.drawRect(x, y, w, h);
		c.endFill();
		c.beginFill(colour);
		c.drawRect(x, y, w * clamp(frac, 0, 1), h);
		c.endFill();
		c.lineStyle(1.5, 0xD9B45A);
		c.drawRect(x, y, w, h);
		c.lineStyle();
	}

	static function drawButton(c:Graphics, text:String) {
		var hot = inButton(mouseX, mouseY);
		c.lineStyle(2, 0xFFF3C9);
		c.beginFill(hot ? 0xE0A93A : 0xC98F24);
		c.drawRoundRect(W / 2 - 90, 390, 180, 52, 20, 20);
		c.endFill();
		c.lineStyle();
		label(text, W / 2, 416, 22, 0xFFFFFF, true);
		label("点击按钮或按回车键", W / 2, 464, 13, 0xB8CDE3);
	}

	static function draw() {
		var c = scene.graphics, o = overlay.graphics;
		c.clear();
		o.clear();
		labelsUsed = 0;
		if (hero != null) {
			for (coin in coins) {
				c.lineStyle(1.5, 0xA8781A);
				c.beginFill(0xF2C230);
				var w = Math.abs(Math.cos(time * 5 + coin.x)) * 6 + 1;
				c.drawEllipse(coin.x - w, coin.y - 7, w * 2, 14);
				c.endFill();
			}
			c.lineStyle();
			for (e in enemies) {
				var k = KINDS.get(e.kind);
				c.beginFill(0x283C5A, 0.25);
				c.drawEllipse(e.x - e.r, e.y + e.r * 0.55, e.r * 2, e.r * 0.7);
				c.endFill();
				var colour = switch (e.kind) {
					case "wolf": 0x8D99A8;
					case "bandit": 0x7A4A2A;
					case "wisp": 0x82D2FF;
					default: 0xEEF5FC;
				}
				c.beginFill(colour, e.hitT > 0 ? 0.55 : 1);
				c.drawEllipse(e.x - e.r * 1.1, e.y - e.r * 0.7, e.r * 2.2, e.r * 1.4);
				c.endFill();
				c.beginFill(0xE02424);
				c.drawRect(e.x + e.r * 0.5, e.y - e.r * 0.4, 3, 3);
				c.endFill();
				var w = e.kind == "king" ? 90 : 30;
				c.beginFill(0x000000, 0.45);
				c.drawRect(e.x - w / 2, e.y - e.r - 16, w, 5);
				c.endFill();
				c.beginFill(e.kind == "king" ? 0xFF6B4A : 0xE23B3B);
				c.drawRect(e.x - w / 2, e.y - e.r - 16, w * Math.max(0, e.hp) / e.maxHp, 5);
				c.endFill();
				if (e.kind == "king")
					label(k.name, e.x, e.y - e.r - 26, 13, 0x1D3A5C, true);
			}
			drawHero(c);
			for (s in shots) {
				c.lineStyle(1.5, 0x4AA3DF);
				c.beginFill(s.colour);
				c.drawCircle(s.x, s.y, 5);
				c.endFill();
			}
			c.lineStyle();
			for (s in sparks) {
				c.beginFill(s.colour, Math.min(1, s.t * 2));
				c.drawRect(s.x - 2, s.y - 2, 4, 4);
				c.endFill();
			}
			for (t in texts)
				label(t.s, t.x, t.y, t.size, t.colour, true);
			drawHud(o);
		}
		if (state == "title") {
			o.beginFill(0x0D1B2E, 0.9);
			o.drawRect(0, 0, W, H);
			o.endFill();
			o.beginFill(0xDCEBFA, 0.25);
			o.moveTo(0, 330);
			for (p in [[140, 220], [250, 300], [420, 160], [560, 280], [700, 190], [936, 320], [936, 576], [0, 576]])
				o.lineTo(p[0], p[1]);
			o.endFill();
			label("霜岭群英录", W / 2, 210, 64, 0xF3D27A, true);
			label("雪岭试炼 · 演示版（Flash）", W / 2, 268, 20, 0xDFEEFF);
			label("击退一波又一波的雪狼、山贼与冰魄，守住霜岭！", W / 2, 312, 15, 0xB8CDE3);
			label("第 " + visits + " 次进入    最高积分 " + best, W / 2, 345, 15, 0xB8CDE3);
			drawButton(o, "开始游戏");
		} else if (state == "pause") {
			o.beginFill(0x0D1B2E, 0.6);
			o.drawRect(0, HUD, W, H - HUD);
			o.endFill();
			label("暂停", W / 2, H / 2 - 10, 40, 0xFFFFFF, true);
			label("按 P 或点击画面继续", W / 2, H / 2 + 34, 16, 0xFFFFFF);
		} else if (state == "over") {
			o.beginFill(0x0D1B2E, 0.78);
			o.drawRect(0, 0, W, H);
			o.endFill();
			label("少侠请重新来过", W / 2, 190, 48, 0xFF6B4A, true);
			label("坚持到第 " + wave + " 波    积分 " + score + "    等级 " + hero.level, W / 2, 262, 20, 0xFFFFFF);
			label("最高积分 " + best, W / 2, 300, 20, 0xF3D27A);
			drawButton(o, "再来一局");
		}
		for (i in labelsUsed...labelPool.length)
			labelPool[i].visible = false;
	}

	static function drawHero(c:Graphics) {
		if (hero.hurtT > 0 && Std.int(hero.hurtT * 20) % 2 == 1)
			return;
		var x:Float = hero.x, y:Float = hero.y, alpha = hero.dashT > 0 ? 0.6 : 1.0;
		c.beginFill(0x283C5A, 0.25);
		c.drawEllipse(x - 16, y + 9, 32, 11);
		c.endFill();
		c.lineStyle(5, 0xC8302B, alpha);
		var back = hero.face + Math.PI;
		c.moveTo(x, y - 10);
		c.lineTo(x + Math.cos(back) * 26, y - 4 + Math.sin(time * 12) * 4);
		c.lineStyle();
		c.beginFill(0x2B5D9C, alpha);
		c.drawEllipse(x - 14, y - 14, 28, 32);
		c.endFill();
		c.beginFill(0xF1D1B0, alpha);
		c.drawCircle(x, y - 14, 10);
		c.endFill();
		c.beginFill(0x1B1B22, alpha);
		c.drawCircle(x, y - 27, 4.5);
		c.endFill();
		var swing:Float = hero.atkT > 0 ? hero.face - 1.1 + (1 - hero.atkT / 0.2) * 2.2 : hero.face + 0.5;
		c.lineStyle(4, 0xE8EEF5, alpha);
		c.moveTo(x + Math.cos(swing) * 12, y + Math.sin(swing) * 12);
		c.lineTo(x + Math.cos(swing) * 54, y + Math.sin(swing) * 54);
		c.lineStyle();
		if (hero.atkT > 0) {
			c.lineStyle(10, 0xFFFFFF, hero.atkT / 0.2 * 0.7);
			var from = hero.face - 1.1, to = from + (1 - hero.atkT / 0.2) * 2.2;
			c.moveTo(x + Math.cos(from) * 60, y + Math.sin(from) * 60);
			var steps = 8;
			for (i in 1...steps + 1) {
				var a = from + (to - from) * i / steps;
				c.lineTo(x + Math.cos(a) * 60, y + Math.sin(a) * 60);
			}
			c.lineStyle();
		}
	}

	static function drawHud(c:Graphics) {
		c.beginFill(0x0D1B2E, 0.88);
		c.drawRect(0, 0, W, HUD);
		c.endFill();
		c.beginFill(0xD9B45A);
		c.drawRect(0, HUD - 2, W, 2);
		c.endFill();
		c.beginFill(0x2B5D9C);
		c.drawCircle(26, 25, 18);
		c.endFill();
		c.beginFill(0xF1D1B0);
		c.drawCircle(26, 23, 9);
		c.endFill();
		label("血量", 54, 17, 15, 0xFFFFFF, true, "left");
		bar(c, 92, 9, 190, 16, hero.hp / hero.maxHp, hero.hp / hero.maxHp < 0.3 ? 0xFF3B2F : 0xD8332B, 0x3A1414);
		label(Math.ceil(hero.hp) + " / " + hero.maxHp, 187, 17, 12, 0xFFFFFF);
		label("经验", 54, 38, 13, 0x9FD3FF, true, "left");
		bar(c, 92, 33, 190, 9, hero.exp / hero.next, 0x57B6FF, 0x12304A);
		label("等级 " + hero.level, 306, 25, 16, 0xF3D27A, true, "left");
		c.lineStyle(2, 0xA8781A);
		c.beginFill(0xF2C230);
		c.drawCircle(400, 25, 8);
		c.endFill();
		c.lineStyle();
		label("金币 " + gold, 414, 25, 16, 0xFFD34D, true, "left");
		label("积分 " + score, 530, 25, 16, 0xFFFFFF, true, "left");
		label("第 " + Std.int(Math.max(wave, 1)) + " 波", 690, 25, 16, 0x9FD3FF, true, "left");
		label("最高 " + Std.int(Math.max(best, score)), 780, 25, 13, 0xC8D6E5, false, "left");
		label("WASD/方向键 移动   J/左键 攻击   空格/右键 闪避   H 回血丹(20金)   P 暂停", 12, H - 14, 12, 0x1D3A5C, false, "left");
	}
}
