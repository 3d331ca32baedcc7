-- Drives one headless session step for the Ardour render test (run by ardour7-lua):
--   create    new session, MIDI track holding the instrument, note generator in front of it,
--             export "plain", save
--   automate  reopen, write automation of one host parameter and set another one by hand,
--             export "automated", save
--   reopen    reopen what "automate" saved, read the state back, export "reopened"
--   edit_active    reopen, turn one knob by hand, save with no render in between
--   edit_inactive  reopen, deactivate the instrument, turn another knob, save with no render
--   changed   reopen, activate the instrument, read both knobs back, export "changed"
--   pan       reopen, activate the instrument, unlink the delay's channels and give the left a
--             short time and the right a long one, export "panned" (not saved)
--   values    new session with the instrument (not saved): for each parameter of "value_checks"
--             how Ardour describes it (a list or not, its scale points and their names) and the
--             value its control holds when set to each given value (the Ardour values test)
-- A "plant" option breaks the session on purpose, to show that a check catches the fault:
-- "mute_right" disconnects the track's right output, "gain" lowers "Global Gain" before the
-- first export, "pan_linked" leaves the delay's channels linked in the "pan" step.
-- Arguments: mode, then key=value pairs (see the driver). Every finding goes to the results file
-- as key=value lines; the driver decides what passes. A step that cannot go on writes
-- "error=<text>" and stops.

local mode = arg[1]
local opt = {}
for i = 2, #arg do
	local k, v = string.match (arg[i], "^([%w_]+)=(.*)$")
	if k then opt[k] = v end
end

local results = assert (io.open (opt.results, "w"))
local function put (key, value)
	results:write (key .. "=" .. tostring (value) .. "\n")
	results:flush ()
end
-- Stops the step: the text travels in a table so that the handler below can tell it from a Lua
-- error of the script itself (both end up in the results file).
local function fail (text)
	error ({ reason = text })
end

local rate = tonumber (opt.rate)
local length = math.floor (tonumber (opt.seconds) * rate + 0.5)
local preset_id = opt.preset

-- Samples of the timeline to Ardour's time type.
local function at (seconds)
	return Temporal.timepos_t (math.floor (seconds * rate + 0.5))
end

local function find_track ()
	local r = Session:route_by_name (opt.track)
	if r:isnil () then fail ("no track named " .. opt.track) end
	return r
end

-- The instrument is the plug-in whose name is the product's; the generator sits in front of it.
local function find_processor (route, name)
	local i = 0
	while true do
		local p = route:nth_plugin (i)
		if p:isnil () then return nil end
		if p:display_name () == name then return p end
		i = i + 1
	end
end

local function parameter_index (proc, label)
	local plug = proc:to_insert ():plugin (0)
	for i = 0, plug:parameter_count () - 1 do
		if plug:parameter_label (i) == label then return i end
	end
	fail ("no parameter labelled " .. label)
end

local function export (name)
	local e = Session:simple_export ()
	e:set_name (name)
	e:set_folder (opt.export_dir)
	e:set_range (0, length)
	if not e:set_preset (preset_id) then fail ("export preset not found: " .. preset_id) end
	if not e:check_outputs () then fail ("export has no outputs") end
	put ("export_" .. name, e:run_export () and "ok" or "failed")
	-- Release the exporter now, while the session is in a known state, rather than whenever the
	-- collector gets to it.
	e = nil
	collectgarbage ()
end

local function report_state (route, synth)
	local gain = parameter_index (synth, opt.automated)
	local fixed = parameter_index (synth, opt.fixed)
	put ("processors", (function ()
		local names, i = {}, 0
		while true do
			local p = route:nth_plugin (i)
			if p:isnil () then break end
			names[#names + 1] = p:display_name ()
			i = i + 1
		end
		return table.concat (names, "|")
	end) ())
	put ("fixed_value", string.format ("%.6f", ARDOUR.LuaAPI.get_processor_param (synth, fixed)))
	local ac = synth:to_automatable ():automation_control (
		Evoral.Parameter (ARDOUR.AutomationType.PluginAutomation, 0, gain), false)
	if ac:isnil () then fail ("no automation control for " .. opt.automated) end
	put ("automation_state", ac:automation_state () == ARDOUR.AutoState.Play and "play" or "other")
	local al, cl, _ = ARDOUR.LuaAPI.plugin_automation (synth, gain)
	put ("automation_points", al:isnil () and 0 or al:size ())
	if not al:isnil () then
		for _, s in ipairs ({ 0.25, 2.5 }) do
			put (string.format ("automation_at_%.2f", s), string.format ("%.6f", cl:eval (at (s))))
		end
	end
end

-- A new session with a MIDI track holding the instrument; returns the track and the instrument.
local function new_session_with_instrument ()
	if not create_session (opt.session_dir, opt.session_name, rate) then fail ("cannot create the session") end
	local info = ARDOUR.LuaAPI.new_plugin_info (opt.plugin, ARDOUR.PluginType.VST3)
	if info:isnil () then fail ("the scan did not list " .. opt.plugin) end
	local tracks = Session:new_midi_track (
		ARDOUR.ChanCount (ARDOUR.DataType ("midi"), 1), ARDOUR.ChanCount (ARDOUR.DataType ("audio"), 2),
		true, info, nil, nil, 1, opt.track, ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal,
		true, false)
	if tracks:size () ~= 1 then fail ("no MIDI track") end
	local route = tracks:front ()
	local synth = find_processor (route, opt.plugin)
	if not synth then fail ("the instrument is not on the track") end
	put ("parameters", synth:to_insert ():plugin (0):parameter_count ())
	return route, synth
end

-- How Ardour presents one parameter: what its descriptor says (a list, a switch, steps), its
-- scale points in value order (Ardour names each by the plug-in's text for its value, the call
-- its controls show their values with; Lua has no call for a control's shown text), and the
-- value the control holds after being set to each value of `values` (comma-separated).
local function report_presentation (synth, label, values)
	local plug = synth:to_insert ():plugin (0)
	local index = nil
	for i = 0, plug:parameter_count () - 1 do
		if plug:parameter_label (i) == label then index = i end
	end
	put ("listed_" .. label, index and 1 or 0)
	if not index then return end
	local ac = synth:to_automatable ():automation_control (
		Evoral.Parameter (ARDOUR.AutomationType.PluginAutomation, 0, index), false)
	if ac:isnil () then fail ("no control for " .. label) end
	local d = ac:desc ()
	put ("enumeration_" .. label, d.enumeration and 1 or 0)
	put ("toggled_" .. label, d.toggled and 1 or 0)
	put ("integer_step_" .. label, d.integer_step and 1 or 0)
	put ("rangesteps_" .. label, d.rangesteps)
	-- The plug-in's own descriptor of the parameter, which holds its scale points (the Lua
	-- binding reads them from a descriptor it may change, which the control's is not).
	local _, described = plug:get_parameter_descriptor (index, ARDOUR.ParameterDescriptor ())
	local pd = described[2]
	put ("plugin_enumeration_" .. label, pd.enumeration and 1 or 0)
	local points = {}
	for name, value in pairs (ARDOUR.LuaAPI.desc_scale_points (pd)) do
		points[#points + 1] = { value = value, name = name }
	end
	table.sort (points, function (a, b) return a.value < b.value end)
	local names, places = {}, {}
	for k, p in ipairs (points) do
		names[k] = p.name
		places[k] = string.format ("%.6f", p.value)
	end
	put ("points_" .. label, #points)
	put ("point_names_" .. label, table.concat (names, "|"))
	put ("point_values_" .. label, table.concat (places, "|"))
	-- The value the control holds once set to each of `values` (a value between two choices
	-- stays there or moves to one).
	for v in string.gmatch (values, "[^,]+") do
		ac:set_value (tonumber (v), PBD.GroupControlDisposition.NoGroup)
		put ("held_" .. label .. "@" .. v, string.format ("%.6f", ac:get_value ()))
	end
end

local function step ()
	AudioEngine:set_backend ("None (Dummy)", "", "")

	if mode == "values" then
		local _, synth = new_session_with_instrument ()
		-- value_checks: label=v1,v2,... entries separated by ";"
		for label, values in string.gmatch (opt.value_checks, "([^=;]+)=([^;]+)") do
			report_presentation (synth, label, values)
		end
		return false

	elseif mode == "create" then
		local route, synth = new_session_with_instrument ()

		local gen = ARDOUR.LuaAPI.new_luaproc (Session, opt.generator)
		if gen:isnil () then fail ("note generator script not found") end
		if route:add_processor_by_index (gen, 0, nil, true) ~= 0 then fail ("cannot insert the generator") end
		-- Generator controls: Start, Length, Period, Velocity, Channel, Note 1..4.
		local values = { tonumber (opt.start), tonumber (opt.length), tonumber (opt.period), tonumber (opt.velocity), 1 }
		local k = 1
		for n in string.gmatch (opt.notes, "[^,]+") do
			values[5 + k] = tonumber (n)
			k = k + 1
		end
		for i, v in ipairs (values) do
			if not ARDOUR.LuaAPI.set_processor_param (gen, i - 1, v) then fail ("generator control " .. i) end
		end
		put ("automated_default", string.format ("%.6f",
			ARDOUR.LuaAPI.get_processor_param (synth, parameter_index (synth, opt.automated))))
		if opt.plant == "mute_right" then
			route:output ():audio (1):disconnect_all ()
		elseif opt.plant == "gain" then
			ARDOUR.LuaAPI.set_processor_param (synth, parameter_index (synth, opt.automated), 0.4 * tonumber (opt.automated_from))
		end

		export ("plain")
		return true

	elseif mode == "automate" then
		if not load_session (opt.session_dir, opt.session_name) then fail ("cannot reopen the session") end
		local route = find_track ()
		local synth = find_processor (route, opt.plugin)
		if not synth then fail ("the instrument did not come back") end

		-- A step down of the automated parameter between the two notes: before it the stored value,
		-- after it the lower one.
		local gain = parameter_index (synth, opt.automated)
		local al, cl, pd = ARDOUR.LuaAPI.plugin_automation (synth, gain)
		if al:isnil () then fail ("no automation list for " .. opt.automated) end
		local before = tonumber (opt.automated_from)
		local after = tonumber (opt.automated_to)
		local step = tonumber (opt.automation_step)
		cl:clear_list ()
		cl:add (at (0), before, false, false)
		cl:add (at (step), before, false, false)
		cl:add (at (step + 0.05), after, false, false)
		cl:add (at (tonumber (opt.seconds)), after, false, false)
		local ac = synth:to_automatable ():automation_control (
			Evoral.Parameter (ARDOUR.AutomationType.PluginAutomation, 0, gain), false)
		ac:set_automation_state (ARDOUR.AutoState.Play)

		-- A parameter set by hand (no automation): only the plug-in's own state carries it.
		local fixed = parameter_index (synth, opt.fixed)
		if not ARDOUR.LuaAPI.set_processor_param (synth, fixed, tonumber (opt.fixed_value)) then
			fail ("cannot set " .. opt.fixed)
		end

		report_state (route, synth)
		export ("automated")
		return true

	elseif mode == "reopen" then
		if not load_session (opt.session_dir, opt.session_name) then fail ("cannot reopen the session") end
		local route = find_track ()
		local synth = find_processor (route, opt.plugin)
		if not synth then fail ("the instrument did not come back") end
		report_state (route, synth)
		export ("reopened")
		return false

	elseif mode == "edit_active" or mode == "edit_inactive" then
		if not load_session (opt.session_dir, opt.session_name) then fail ("cannot reopen the session") end
		local synth = find_processor (find_track (), opt.plugin)
		if not synth then fail ("the instrument did not come back") end
		local knob = mode == "edit_active" and opt.active_knob or opt.inactive_knob
		local value = mode == "edit_active" and opt.active_value or opt.inactive_value
		if mode == "edit_inactive" then synth:deactivate () end
		put ("active", synth:active () and 1 or 0)
		if not ARDOUR.LuaAPI.set_processor_param (synth, parameter_index (synth, knob), tonumber (value)) then
			fail ("cannot set " .. knob)
		end
		-- Saved right away: no block is rendered between the change and the save.
		return true

	elseif mode == "changed" then
		if not load_session (opt.session_dir, opt.session_name) then fail ("cannot reopen the session") end
		local synth = find_processor (find_track (), opt.plugin)
		if not synth then fail ("the instrument did not come back") end
		put ("was_active", synth:active () and 1 or 0)
		synth:activate ()
		for _, knob in ipairs ({ opt.active_knob, opt.inactive_knob }) do
			put ("value_" .. knob, string.format ("%.6f",
				ARDOUR.LuaAPI.get_processor_param (synth, parameter_index (synth, knob))))
		end
		export ("changed")
		return false

	elseif mode == "pan" then
		if not load_session (opt.session_dir, opt.session_name) then fail ("cannot reopen the session") end
		local synth = find_processor (find_track (), opt.plugin)
		if not synth then fail ("the instrument did not come back") end
		synth:activate ()
		-- pan_settings: label=value pairs separated by ";", set in that order.
		for label, value in string.gmatch (opt.pan_settings, "([^=;]+)=([^;]+)") do
			if not (opt.plant == "pan_linked" and label == opt.pan_link) then
				if not ARDOUR.LuaAPI.set_processor_param (synth, parameter_index (synth, label), tonumber (value)) then
					fail ("cannot set " .. label)
				end
			end
			put ("pan_" .. label, string.format ("%.6f",
				ARDOUR.LuaAPI.get_processor_param (synth, parameter_index (synth, label))))
		end
		export ("panned")
		return false
	else
		fail ("unknown mode " .. tostring (mode))
	end
end

local ok, result = pcall (step)
-- The step's references to tracks and processors are gone now; collect them while the session
-- still exists (collected after it closes, they would touch freed objects).
collectgarbage ()
collectgarbage ()
if ok then
	if result then Session:save_state ("", false, false, false, false, false) end
	put ("done", mode)
else
	put ("error", type (result) == "table" and result.reason or tostring (result))
end
if Session then close_session () end
results:close ()
quit ()
