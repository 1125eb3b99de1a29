#include "app/guide_hint_table.h"

// The texts are kept as they have always read, odd spellings included.
const char* const GuideHintTable[kGuideHintCount] = {
    // 0
    "Drop a Movie File into the Window. Or from the File menu, select File->Open. Navigate to the "
    "directory which contains your source movie, and double-click on the desired input file. It may "
    "be in Quicktime (*.mov), Mpeg-2, Mpeg-2 Transport Stream, MXF (.mxf) , or AVI (*.avi) format.",
    // 1
    "Player controls will open to show you the movie. Korvyn Plexor shows the movie frames at full "
    "resolution and with both fields, but it may not play back in real time. Click on Process->View "
    "Options to choose how you want the material to be processed. Click on an option to see more "
    "information. After you have selected your desired options, click Start.",
    // 2
    "To process one movie, click on Process->Start Process. Processing takes approximately ten "
    "minutes for each minute of material, depending on the speed of your hard drive and computer. "
    "While it is processing you may use your computer for other tasks. Click on the minimize box (-) "
    "to move the application to the task bar. To cancel processing, click Stop on the progress bar "
    "pop-up.",
    // 3
    "After processing is complete, the player controls will allow you to view the processed footage. "
    "Korvyn Plexor shows the movie frames at full resolution and with both fields, but it may not "
    "play back in real time, you must do that with your DV capture card. The processed footage is "
    "saved to a temporary file called newmovie.mov. To save the new movie file to another file, "
    "click on File->SaveAs and enter the name of the Quicktime file to which you would like to save "
    "the results.",
    // 4
    "The Export Movie popup will allow you to export to other file types. Choose the file type, "
    "Options, and compression settings. The standard settings for most DV capture cards are AVI file "
    "type, DV - NTSC compression, best quality, best frame rate (29.97), 48KHz 16-bit stereo "
    "non-compressed sound. The standard settings for most PAL DV capture cards are AVI file type, DV "
    "- PAL compression, best quality, best frame rate (25), 48KHz 16-bit stereo non-compressed "
    "sound. Make sure the Sound box is checkmarked if you have a soundtrack.",
    // 5
    "For more assistance including troubleshooting tips and frequently asked questions, go to the "
    "support pages of the Korvyn web site.",
    // 6
    "Batch Processing -  To process more than one file at a time, drag files into the batch window "
    "from your project folder. Or open each movie file, then select Add current file to batch. "
    "Select your options with Process->View Options. All movies will be processed with the same "
    "options. If you change your mind, you can edit the batch list by hand or clear it out with the "
    "Clear all button. Press Start Batch to begin processing. Error message pop-ups are suppressed "
    "during batch processing. File naming scheme: if the User-Selected Output Folder is not used. "
    "the movie file titled mymovie.avi (for example) will be processed and stored in a new file, "
    "NEWmymovie.avi, in the same folder as the original file, or in the User-Selected Folder (see "
    "Advanced Options) with the same file name.",
    // 7
    "Crop 4:3 to 16:9 Letterbox - Use this option to crop normal video at the top and bottom to "
    "create a widescreen look.",
    // 8
    "No Lettterbox - Use this option if no widescreen effect is desired.",
    // 9
    "Squeeze 16:9 to Letterbox - Use this option to squeeze video that was shot in the 16:9 "
    "anamorphic (squeezed) format, or with an anamorphic adapter lens, to a letterboxed 16:9 format.",
    // 10
    "Red Boost - Use this option to boost red levels for a warmer look. The level of red boost can "
    "be adjusted in the Advanced Options popup.",
    // 11
    "Add Grain - Use this option to add simulated film grain. The degree of graininess can be "
    "adjusted in the Advanced Options popup.",
    // 12
    "DeInterlace - Use this option to create video that looks like 30 frames/sec film (25 frames/sec "
    "film for PAL) transferred to video. Areas of the screen where no motion is taking place are "
    "left untouched for maximum vertical resolution. The sensitivity of the motion detector can be "
    "adjusted in the Advanced Options popup. Uncheck this option if your movie was shot in "
    "frame-movie mode or progressive-scan.",
    // 13
    "Use 24 fps Motion - Use this option together with the DeInterlace option to create NTSC video "
    "that looks like 24 frames/sec film (transferred to NTSC). This option can only be used for "
    "regular interlaced NTSC at original speed (i.e. no slow motion), and works best with 1/60th "
    "second camera shutter speed. This option yields somewhat \"choppy\" motion compared with "
    "DeInterlace only, but more closely matches the look you have with movies shot on film for "
    "theatrical release. Often you must use slower, more film-style camera movement to make this "
    "process look good. Use this option for video that has already been edited in an NTSC timeline. "
    "If you need 24 frames/sec video for editing in a 24 frames/sec timeline, or you shot with a 24P "
    "camera like the DVX100, then use one of the options in the 24P Editing Options popup.",
    // 14
    "Show Motion Detector Mask  - Use this to output the motion detector mask instead of processed "
    "video, to allow you to adjust the motion detector sensitivity. The motion detector output is "
    "white where there is motion detected, and black where there is no motion detected. Select a "
    "value for the Motion Detector Sensitivity (starting and stopping the process each time) so that "
    "static areas of the screen are perfectly black.",
    // 15
    "Show Line Detector Mask - Use this to output the line detector mask instead of processed video, "
    "to allow you to see where the line detector is working. For more about the line detector, see "
    "the support pages of the Korvyn web site.",
    // 16
    "Line Detector On - Use this option to reduce dot crawl on nearly horizontal lines when the "
    "camera is moving slightly. Do not use this option with high-shutter speed video. Note: using "
    "this option will slow down processing time significantly.",
    // 17
    "Blur Horizontal Lines - Use this option to smooth out or blur horizontal lines to reduce dot "
    "crawl. This option can help improve the appearance of video taken with high shutter speed "
    "settings or with low-quality video cameras.",
    // 18
    "Use YUV Processing - Use this option for more accurate color and faster processing. Note: turn "
    "this option off for consistent results with older versions (<2.0) of Korvyn Plexor, or for use "
    "with RGB video sources like uncompressed AVI. For processing of MPEG-2 and DVD movies, this "
    "option has a different meaning. With YUV selected, the color will be converted from YUV to RGB "
    "16 to 235. This range 16-235 is suitable for re-encoding to DV or DVD format. With YUV "
    "unselected, the color will be converted to RGB 0 to 255 (darker, more contrast) which is best "
    "for playback on computer monitors.",
    // 19
    "Resize to - Use this option to resize the frame AFTER it is converted to progressive scan, or "
    "BEFORE pulldown is added. Do not use this option unless you are converting to, or from, a "
    "progressive-scan format like 24P, 25P or 30P. This option is ignored when using the 24P film "
    "motion option. Note that if HD-sized frames are resized to NTSC or PAL sized frames, Plexor "
    "will default to DV-NTSC or DV-PAL compression. When resizing to larger frame sizes, "
    "uncompressed AVI is the default format. Check User Selects Compression to overrride. Resize to "
    "1440 x 1080 for Cineform AVI. Resize to 1920 x 1080 or 1280 x 720 for Brindell AVI.",
    // 20
    "Always Make Quicktime - Use this option to create PAL/NTSC/HD Quicktimes for systems that "
    "require Quicktime instead of AVI, for example Avid DV Express.",
    // 21
    "User Selects Output Folder - Use this option to specify which drive and folder to save the "
    "output movies. Otherwise the output movies will go into the same folder as the source movie.",
    // 22
    "User Selects Compression - Use this option to manually configure the Quicktime or AVI output "
    "compression settings. If this option is not used, then Korvyn Plexor will default to either DV "
    "compression for DV-sized frames or uncompressed format for HD.",
    // 23
    "Convert 60i to 24P - Use this option for standard interlaced NTSC or HD shot at 1/60th sec "
    "shutter speed, where you wish to edit at 24P for the purpose of transfer to film or to author a "
    "24P DVD. If this option is selected, all film effects (widescreen, grain, red boost) will be "
    "disabled. These effects can be added after editing.",
    // 24
    "Remove 3:2 Pulldown to make 24P - Use this option for NTSC which was shot in 24P normal mode "
    "with a standard 3:2 pulldown, or with video that originated on 24 frames/sec film, where you "
    "wish to edit at 24P for the purpose of transfer to film or to author a 24P DVD. If this option "
    "is selected, all film effects (widescreen, grain, red boost) will be disabled. These effects "
    "can be added after editing.",
    // 25
    "Remove 2:3:3:2 pulldown to make 24P - Use this option for NTSC or HD video that was shot in 24P "
    "Advanced mode with a 2:3:3:2 pulldown, or 24P-NTSC archival material created with Korvyn Plexor "
    "with a 2:3:3:2 pulldown. Convert 2:3:3:2 Pulldown to 24P is the only option that works without "
    "recompression of the video data. If this option is selected, all film effects (widescreen, "
    "grain, red boost) will be disabled. These effects can be added after editing.",
    // 26
    "Output 23.976 Exact -  Use this option to output 23.976 frames/sec Quicktime with 48000 Hz "
    "audio, instead of 24.000 frames/sec Quicktime and 48048 Audio. This option works best with "
    "editing programs that can set the timeline to exactly 23.976 frames/sec. If this option is not "
    "used, then the Quicktime's playback rate is 24.000 fps and the audio playback rate is set to "
    "48048 Hz to keep perfect sync, and the 24.000 frames/sec timeline must be set up for 48048 Hz "
    "audio.",
    // 27
    "Convert 24P to 60i with 3:2 pulldown - Use this option to convert your edited 24P movie into a "
    "60i AVI or Quicktime for master, for presentation or broadcast. This option can work with "
    "letterboxing, grain, or red boost, if desired.",
    // 28
    "Convert 24P to 60i with 2:3:3:2 pulldown - Use this option to convert your edited 24P movie "
    "into a 60i AVI or Quicktime for archival purposes. This option records the frames without "
    "recompression if Resize is unselected, for output to film or to archive your final cut. Note "
    "that the added, \"split-field\" frames may sometimes be slighter brighter or darker than the "
    "other frames, especially when YUV processing is not selected (see Advanced Options). This is "
    "normal, as the split-field frames are recompressed whereas the other frames are not. Do not use "
    "this option for presentation on tape or broadcast. The extra frames can be removed later with "
    "Korvyn Plexor to restore it to 24P without recompression.",
    // 29
    "2-Pass Removal - Use this option to choose the one, best pulldown pattern for the entire clip "
    "or movie. Use this option for more reliable detection of the pulldown pattern, but only when "
    "you are sure that there are no video edits in the clip or movie-- for example, it is a single "
    "take of raw camera video, or one reel from a film-originated or 24P video with continuous "
    "cadence (no breaks).",
    // 30
    "Motion Detector Sensitivity - range 1-1000, default value = 50  Lower values will allow more "
    "interlacing to leak through but may work better with brightly lit scenes. Higher values will "
    "results in less leak-through but may reduce vertical resolution in areas that are not moving. "
    "Higher values may work better with very dark or low-contrast video.",
    // 31
    "Grain Amount - range 0-10, default value = 4.  Lower values will look less grainy, higher "
    "values will look more grainy.",
    // 32
    "Red Boost Amount, range 0-10 default value = 7. Lower values will look less red, higher values "
    "will look more red.",
    // 33
    "Blur Amount, range 0-3, default value = 2. Lower values will blur less, higher values will blur "
    "more.",
    // 34
    "Output Folder - enter the drive and folder you wish to use for output movies, or click Browse.",
    // 35
    "Delay Audio - enter the number of 24P frames you wish to delay the audio. Use 2 for the DVX100, "
    "0 for the DVX100A and other video sources",
    // 36
    "Flicker Removal, range 0-4 default = 0.  Use to reduce flicker when playing progressive-scan "
    "material on an interlaced monitor. Lower values will remove less flicker, higher values will "
    "remove more flicker but may soften the image.",
    // 37
    "After processing is complete, the player controls will allow you to view the processed footage. "
    "Korvyn Plexor shows the movie frames at full resolution and with both fields, but it may not "
    "play back in real time, you must do that with your DV capture card. The processed footage is "
    "saved to a temporary file called newmovie.avi. To save the new movie file to another file, "
    "click on File->SaveAs and enter the name of the AVI file to which you would like to save the "
    "results. If you need an Quicktime file, choose File->Export instead.",
};
