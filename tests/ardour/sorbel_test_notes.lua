ardour {
	["type"]    = "dsp",
	name        = "Sorbel Test Notes",
	category    = "Utility",
	license     = "MIT",
	description = [[Plays a fixed series of notes in step with the transport, so that a headless session can drive an instrument without MIDI regions.]]
}

-- Up to four notes, one after the other: note k starts at Start + k * Period seconds of the
-- timeline and lasts Length seconds. A note number below 0 leaves its place empty.
local NOTES = 4

function dsp_ioconfig ()
	return { { midi_in = 1, midi_out = 1, audio_in = 0, audio_out = 0 }, }
end

function dsp_params ()
	local p = {
		{ ["type"] = "input", name = "Start",    min = 0, max = 600, default = 0.5, unit = "s" },
		{ ["type"] = "input", name = "Length",   min = 0.001, max = 60, default = 0.5, unit = "s" },
		{ ["type"] = "input", name = "Period",   min = 0.001, max = 60, default = 1.0, unit = "s" },
		{ ["type"] = "input", name = "Velocity", min = 1, max = 127, default = 100, integer = true },
		{ ["type"] = "input", name = "Channel",  min = 1, max = 16, default = 1, integer = true },
	}
	for k = 1, NOTES do
		p[#p + 1] = { ["type"] = "input", name = "Note " .. k, min = -1, max = 127, default = -1, integer = true }
	end
	return p
end

local rate = 48000
local sounding = {}   -- note number -> true while its note-on has been sent
local last_end = -1   -- timeline sample just after the previous cycle; a jump means a relocate

function dsp_init (sample_rate)
	rate = sample_rate
end

function dsp_run (_, _, n_samples)
	local out = {}
	local count = 0
	local function send (offset, data)
		count = count + 1
		out[count] = { ["time"] = offset + 1, ["data"] = data }  -- times are 1-based
	end

	-- Pass through what arrives, so a track's own MIDI still reaches the instrument.
	for _, ev in ipairs (midiin) do
		count = count + 1
		out[count] = ev
	end

	local ctrl = CtrlPorts:array ()
	local start, length, period = ctrl[1], ctrl[2], ctrl[3]
	local velocity = math.floor (ctrl[4] + 0.5)
	local channel = math.floor (ctrl[5] + 0.5) - 1

	local rolling = Session:transport_rolling ()
	local pos = Session:transport_sample ()

	-- Stopped or relocated: release whatever is held before anything else.
	if not rolling or pos ~= last_end then
		for note, _ in pairs (sounding) do
			send (0, { 0x80 + channel, note, 0 })
		end
		sounding = {}
	end

	if rolling then
		local cycle_end = pos + n_samples
		for k = 1, NOTES do
			local note = math.floor (ctrl[5 + k] + 0.5)
			if note >= 0 then
				local on = math.floor ((start + (k - 1) * period) * rate + 0.5)
				local off = math.floor ((start + (k - 1) * period + length) * rate + 0.5)
				if off > on then
					if on >= pos and on < cycle_end then
						send (on - pos, { 0x90 + channel, note, velocity })
						sounding[note] = true
					end
					if off >= pos and off < cycle_end and sounding[note] then
						send (off - pos, { 0x80 + channel, note, 0 })
						sounding[note] = nil
					end
				end
			end
		end
		last_end = cycle_end
	else
		last_end = -1
	end

	-- Events leave in time order (a note-off may have been queued before a later note-on).
	table.sort (out, function (a, b) return a["time"] < b["time"] end)
	for i = 1, count do
		midiout[i] = out[i]
	end
end
